#pragma once

#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "manager/families/zr/nodes.h"
#include "manager/shell/nodes/container.h"
#include "manager/shell/nodes/data.h"

// The card's own key pair of a CNS token on CardOS V4: the authentication key, its public part in EF 3F01 and its
// certificate in EF.C_Carta. Beside it, the key pairs of the records.

namespace manager {

class V4CNSzrToken;

class V4CNSSystemContainer : public ContainerNode {
public:
    explicit V4CNSSystemContainer(V4CNSzrToken& token);

    /// The certificate, if EF.C_Carta holds one, and the public key, if the card has the key.
    void CreatePublicNodes();
    void CreatePrivateKeyNodes() override;
    /// Reads the nodes anew, after the key or the certificate has changed. The tree must show none of them. The content
    /// of EF.C_Carta, when it has just been written, is given and not read again.
    void Renew(const std::optional<Blob>& cardCertificate = std::nullopt);

    Blob GetName() override { return Blob(GetLabel()); }
    /// EF.C_Carta is written in place.
    bool DeleteCertificate(KeyPair& /*pair*/) override { return true; }
    /// Into EF.C_Carta, filled with zeros; one longer than the file leaves it as it is.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;
    /// The card's key pair stays on the card.
    void DeleteObject() override { ThrowUnsupported(); }

    /// The content of EF.C_Carta with that certificate: it, and zeros to the file's size. It throws for bytes that are
    /// no certificate, or more than the file holds.
    static Blob FitToCardFile(V4CNSzrToken& token, const Blob& certificate);
    /// Writes that content.
    static void StoreCertificate(V4CNSzrToken& token, const Blob& content);

private:
    [[noreturn]] static void ThrowUnsupported();

    V4CNSzrToken& token_;
};

/// A private key of the records. Its usage and size are those of the card's key, shown only where the card tells a
/// size: a key that the token does not hold, or whose size it can't tell, shows the rows of its record alone.
class V4CNSzrPrivateKey : public qvPrivateKey {
public:
    V4CNSzrPrivateKey(V4CNSzrToken& token, size_t index);
};

/// A public key of the records. Its modulus and exponent are those of the public key that its own entry names, as the
/// card gives it, whatever the token holds in its key.
class V4CNSzrPublicKey : public qvPublicKey {
public:
    V4CNSzrPublicKey(V4CNSzrToken& token, size_t privateKeyIndex);
};

/// One of the card's own TripleDES keys, outside the records: its value can be set, those of secure messaging alone.
class V4CNSSystemSecretKey : public KeyNode {
public:
    /// The key stays the library token's.
    V4CNSSystemSecretKey(V4CNSzrToken& token, tul::IKey& key);

    tul::IKey* GetTokenKey() override { return &key_; }

private:
    tul::IKey& key_;
};

/// A file of the CNS tree, a row of the layout, which says who may update it. The files that secure messaging guards
/// are written without a login; a file keeps its size, so its whole content is read again after a write.
class V4CNSzrSystemData : public DataNode {
public:
    V4CNSzrSystemData(V4CNSzrToken& token, const tul::CNSFile& file);

    /// "Invalid system data object." when the card refuses.
    bool SetValue(const Blob& value) override;

private:
    /// The network keys' files need the login once the profile is closed.
    bool IsPrivate() override;
    void RenewLogin() override;
    Blob ReadValue() override;
    void WriteValue(const Blob& value) override;
    Blob ValueAfterWrite(const Blob& written) override;

    V4CNSzrToken& token_;
    const tul::CNSFile& file_;
};

}  // namespace manager
