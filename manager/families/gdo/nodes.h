#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/shell/token.h"

// The nodes of a GDO card, each over one object of the card's directory, whose label and ID attributes it shows. Keys
// and certificates belong together by their IDs alone. A deletion goes to the card's directory at once.

namespace manager {

/// A certificate object, in a container or in the folder: only the latter may be deleted by itself.
class M4SiemensCertificate : public CertificateNode {
public:
    /// Reads the certificate from the card, or throws.
    M4SiemensCertificate(tzToken& token, tul::GDOBaseObject& object, bool inContainer);

    /// Deletes the certificate's file and frees its object.
    void DeleteObject() override;

private:
    tul::GDOBaseObject& object_;
};

/// The private key of a container's object, which makes certificate requests and self-signed certificates.
class M4SiemensPrivateKey : public KeyNode {
public:
    M4SiemensPrivateKey(tzToken& token, tul::RSAObject& object);

    /// "private " and the key's label
    std::string GetLabel() override { return "private " + GetParamValue("Label"); }
    /// The first of the library token's keys with the object's ID; null if none has it.
    tul::IKey* GetTokenKey() override { return key_; }
    /// Empties its public-key file and frees its object; the private key stays until the object is reused.
    void DeleteObject() override;

private:
    tul::M4SiemensKey* key_ = nullptr;
};

class M4SiemensPublicKey : public KeyNode {
public:
    /// Throws if the card has no public key for it.
    M4SiemensPublicKey(tzToken& token, const tul::RSAObject& object);

    /// "public " and the key's label
    std::string GetLabel() override { return "public " + GetParamValue("Label"); }
};

/// One key object with its certificate, named after the object's ID: that is also the key container's name in the
/// certificate store. Its certificate is the first certificate object in use with the same ID.
class M4SiemensContainer : public ContainerNode {
public:
    /// Where its key object comes from: the card as it was read, or a write that has just filled it.
    enum class Source { Read, JustWritten };

    /// Makes the nodes of the public key, as far as it can be read, and of the certificate, which throws if it can't.
    /// The public key of a key that has just been written throws too: the tree shows a new key as the card holds it.
    M4SiemensContainer(tzToken& token, tul::RSAObject& object, Source source = Source::Read);

    void CreatePrivateKeyNodes() override;
    Blob GetName() override { return identifier_; }
    /// Its certificate, and then its key.
    void DeleteObject() override { DeleteChildObjects(); }
    /// Into a free certificate object, under the container's ID.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;
    /// Where it shows no certificate: the first of its ID that the card holds, as a new reading shows it. Throws as
    /// the constructor does.
    void ShowCertificate();
    /// Whether it shows no certificate and holds the key of this modulus under this ID, as an import that failed
    /// before its certificate leaves it. Throws where the card or the reader fails.
    bool AwaitsCertificate(const Blob& id, const Blob& modulus);

private:
    KeyPair& GetPair() { return GetPairs().front(); }

    tul::RSAObject& object_;
    const Blob identifier_;
};

}  // namespace manager
