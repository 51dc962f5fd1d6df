#pragma once

#include <memory>

#include "manager/shell/nodes/certificate.h"
#include "manager/shell/nodes/key.h"

namespace manager {

/// The nodes of one key pair, in the order in which the tree shows them. Each may be missing; the private key is there
/// only after login.
struct KeyPair {
    std::unique_ptr<CertificateNode> certificate;
    std::unique_ptr<KeyNode> publicKey;
    std::unique_ptr<KeyNode> privateKey;
};

/// Some families label a certificate by where it came from.
enum class CertificateOrigin { Imported, SelfSigned };

/// A key container, which owns the nodes of its key pairs. A subclass fills in the public ones when it is made.
class ContainerNode : public tzObject {
public:
    std::span<KeyPair> GetPairs() { return pairs_; }
    /// The pair that the node belongs to, or null.
    KeyPair* PairOf(const tzObject& child);
    /// All nodes of all pairs.
    std::vector<tzObject*> GetChildren();

    /// After login. A key whose node can't be made is left without one.
    virtual void CreatePrivateKeyNodes() = 0;
    void ReleasePrivateKeyNodes();
    /// Deletes the node if it is one of the children.
    void ReleaseChild(const tzObject& child);

    /// False only for a certificate of this container whose pair has no private-key node.
    bool ContainerHasPrivateKeyFor(const tzObject& certificate);
    /// The name under which the certificate store finds the key.
    virtual Blob GetName() { return Blob(GetLabel()); }

    /// The tree shows the default container in bold.
    virtual bool IsDefault() const { return false; }

    // What a family's cards can't do fails as unsupported.

    /// Makes this the token's only default container.
    virtual bool SetDefault() { return Fail(kUnsupportedFunction); }
    virtual bool ChangeLabel(const Blob& /*label*/) { return Fail(kUnsupportedFunction); }

    /// Makes room for a new certificate: deletes the pair's from the card, and its node. A family that replaces
    /// certificates in place does nothing here.
    virtual bool DeleteCertificate(KeyPair& pair);
    /// Stores the certificate for the pair's key and gives the pair a node for it.
    virtual bool WriteCertificate(KeyPair& /*pair*/, const Blob& /*certificate*/, CertificateOrigin /*origin*/) {
        return Fail(kUnsupportedFunction);
    }

protected:
    ContainerNode(tzToken& token, std::string label = {}, size_t pairCount = 1)
        : tzObject(TypeName::Container, &token, std::move(label)), pairs_(pairCount) {}

    /// Makes the child a new `Node`. If its constructor throws a library exception, the child stays as it is.
    template <class Node, class Child, class... Arguments>
    void TryToCreate(std::unique_ptr<Child>& child, Arguments&&... arguments) {
        Attempt([&] { child = std::make_unique<Node>(std::forward<Arguments>(arguments)...); });
    }

    /// For DeleteObject: deletes each pair's certificate, private key and public key from the card, and then its node.
    /// After a failure the container holds what is left.
    void DeleteChildObjects();

private:
    std::vector<KeyPair> pairs_;
};

}  // namespace manager
