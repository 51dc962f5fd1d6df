#pragma once

#include "lib/tokens/piv/piv_token.h"
#include "manager/families/generic/nodes.h"

// The nodes of a PIV card. Their keys stay the library token's. A PIV card deletes nothing, so neither do they.

namespace manager {

class PIVtzToken;

class PIVCertificate : public CertificateNode {
public:
    PIVCertificate(tzToken& token, Blob value);
};

class PIVPrivateKey : public KeyNode {
public:
    PIVPrivateKey(tzToken& token, tul::PIVTokenKey& key);

    tul::IKey* GetTokenKey() override { return &key_; }

private:
    tul::PIVTokenKey& key_;
};

class PIVPublicKey : public KeyNode {
public:
    PIVPublicKey(tzToken& token, const tul::PIVTokenKey& key);
};

/// The tree shows it under the name of its cipher.
class PIVSecretKey : public KeyNode {
public:
    PIVSecretKey(tzToken& token, tul::BlockCipherTokenKey& key);

    tul::IKey* GetTokenKey() override { return &key_; }

private:
    tul::BlockCipherTokenKey& key_;
};

/// The key of one of the four slots, or a retired key.
class PIVContainer : public GenericContainer {
public:
    PIVContainer(PIVtzToken& token, tul::PIVTokenKey& key, size_t keyIndex);

    const tul::PIVTokenKey& GetKey() const { return key_; }
    /// The key's label.
    Blob GetName() override { return key_.GetLabel(); }

    void CreatePublicKeyNode();
    /// Makes the nodes of the public key and of the certificate, if there is one. It throws if the card fails.
    void LinkObjects();
    void CreatePrivateKeyNodes() override;

    /// A certificate is replaced in place, so the old one stays if the card refuses the new one.
    bool DeleteCertificate(KeyPair& /*pair*/) override { return true; }
    /// Call PIVtzToken::UseAdminKey first.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    PIVtzToken& piv_;
    tul::PIVTokenKey& key_;
};

class PIVDataFolder : public FolderNode {
public:
    explicit PIVDataFolder(tzToken& token) : FolderNode(token, TypeName::DataFolder, "Data") {
        SetMenus({{Command::CreateData, "&Create Data"}});
    }
};

/// One of tul::piv::object, whether the card has it yet or not. Writing it needs PIVtzToken::UseAdminKey.
class PIVData : public DataNode {
public:
    PIVData(PIVtzToken& token, uint8_t object);

private:
    bool IsPrivate() override { return tul::PIVToken::IsPinProtectedObject(object_); }
    /// Tries the cached PIN and goes on whatever the card says: it writes with the administration key alone, and
    /// refuses a protected object itself while the PIN is not verified.
    void RenewLogin() override;
    Blob ReadValue() override;
    void WriteValue(const Blob& value) override;

    PIVtzToken& piv_;
    const uint8_t object_;
};

}  // namespace manager
