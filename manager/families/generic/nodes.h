#pragma once

#include "manager/shell/token.h"

// The nodes of a token that is known only by its lists of keys and certificates. An index is a position in one of
// these; labels count from 1.

namespace manager {

class GenericCertFolder : public FolderNode {
public:
    explicit GenericCertFolder(tzToken& token) : FolderNode(token, TypeName::CertificateFolder, "Certificates") {}
};

class GenericSecretKeyFolder : public SecretKeyFolderNode {
public:
    using SecretKeyFolderNode::SecretKeyFolderNode;
};

class GenericCertificate : public CertificateNode {
public:
    GenericCertificate(tzToken& token, size_t index, bool inContainer)
        : GenericCertificate(token, token.GetCardToken().GetCertificate(index), inContainer) {}
    GenericCertificate(tzToken& token, const tul::CertificateEntry& entry, bool inContainer);
};

/// Its menu entries are disabled unless the family offers the key commands.
class GenericPrivateKey : public KeyNode {
public:
    /// Throws unless the key is a tul::TokenKey.
    GenericPrivateKey(tzToken& token, size_t keyIndex, bool offersKeyCommands = false);

    tul::IKey* GetTokenKey() override { return &key_; }

private:
    tul::IKey& key_;
};

class GenericPublicKey : public KeyNode {
public:
    GenericPublicKey(tzToken& token, size_t keyIndex);
};

class GenericSecretKey : public KeyNode {
public:
    GenericSecretKey(tzToken& token, size_t keyIndex);
};

class GenericContainer : public ContainerNode {
public:
    /// Whether its private key offers the certificate request, the self-signed certificate and the key test.
    GenericContainer(tzToken& token, size_t keyIndex, bool offersKeyCommands = false);

    /// Makes the nodes of the public key and of the certificate, as far as they can be read.
    virtual void CreatePublicNodes(std::optional<size_t> certificateIndex);
    void CreatePrivateKeyNodes() override;

protected:
    KeyPair& GetPair() { return GetPairs().front(); }

    const size_t keyIndex_;
    const bool offersKeyCommands_;
};

}  // namespace manager
