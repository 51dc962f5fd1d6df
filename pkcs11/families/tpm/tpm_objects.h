#pragma once

#include "lib/cards/encoding/info_records.h"
#include "lib/core/algorithm.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/tpm/tpm_token.h"
#include "pkcs11/objects/library/key_generators.h"

namespace PKCS11 {

struct NewKeyPair;

/// How the store keeps the attributes of a new key pair.
struct StoreRecords {
    explicit StoreRecords(const NewKeyPair& pair);

    tul::PrivateKeyInfoRecord info;
    tul::PublicKeyInfoRecord publicInfo;
};

// The objects of a TPM user's store, each found again by its name there: a certificate by its name, a data object by
// its file, a key pair by its key's name.

/// Its attributes come from its name; changes to them are accepted and kept nowhere.
class TSSCertificate : public CardCertificate {
public:
    TSSCertificate(TSSUserToken& token, std::string name);

    void setAttributeValue(Template /*attributes*/) override { ensureAttributes(); }
    void destroy() override;

protected:
    void loadAttributes() override;
    Blob readValue() override;

private:
    TSSUserToken& token_;
    std::string name_;
};

class TSSData : public CardData {
public:
    /// Reads the attributes of the file.
    TSSData(TSSUserToken& token, std::string path);

    /// A private value only after a login.
    Blob getValue() override;
    /// A private object is changed only after a login. The file then has the object's attributes and value.
    void setAttributeValue(Template attributes) override;
    void destroy() override;

protected:
    Blob readValue() override;

private:
    TSSUserToken& token_;
    std::string path_;
};

class TSSPrivateKey : public CardPrivateKey {
public:
    TSSPrivateKey(TSSUserToken& token, std::string keyName);

    CK_KEY_TYPE getKeyType() override { return CKK_RSA; }
    Blob getSubject() override { return Blob(); }
    /// Changes go to the key's attribute file.
    void setAttributeValue(Template attributes) override;
    /// Removes the key pair from the store.
    void destroy() override;

    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;
    /// The TPM takes the password from the user, once the login is checked; the key holds none.
    std::optional<Blob> authorizeUse() override {
        token_.requireLogin();
        return std::nullopt;
    }

private:
    TSSUserToken& token_;
    std::string keyName_;
};

/// The public half of a key pair in the store. It stays as long as its private key; changes are kept nowhere.
class TSSPublicKey : public CardPublicKey {
public:
    TSSPublicKey(TSSUserToken& token, std::string keyName);

    CK_KEY_TYPE getKeyType() override { return CKK_RSA; }
    void setAttributeValue(Template /*attributes*/) override { ensureAttributes(); }
    void destroy() override { ensureAttributes(); }

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;

private:
    TSSUserToken& token_;
    std::string keyName_;
};

/// RSA key pairs in the TPM for token objects, and in software for session objects.
class TSSMechanismGenerateKeyPair : public TulMechanismGenerateKeyPair {
public:
    explicit TSSMechanismGenerateKeyPair(TSSUserToken& token) : token_(token) {}

    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;

private:
    TSSUserToken& token_;
};

/// Signs a digest that it makes itself with SHA-1, or a block that the caller gives as it is.
class TSSPrivateKeyMechanismSign : public MechanismSign {
public:
    TSSPrivateKeyMechanismSign(const MechanismInfo& info, std::unique_ptr<tul::IKey> key);

    void signUpdate(ByteView in) override;
    void signFinal(Output signature) override;

private:
    std::unique_ptr<tul::IKey> key_;
    std::optional<tul::Algorithm> hash_;
    Blob data_;
    KeptResult signature_;
};

/// The TPM removes the PKCS #1 padding.
class TSSPrivateKeyMechanismDecrypt : public OneStepDecrypt {
public:
    explicit TSSPrivateKeyMechanismDecrypt(std::unique_ptr<tul::IKey> key);

protected:
    Blob decryptWhole(const Blob& cryptogram) override;

private:
    std::unique_ptr<tul::IKey> key_;
};

}  // namespace PKCS11
