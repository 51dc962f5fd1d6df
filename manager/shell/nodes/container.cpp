/*
 * Looks up, releases and deletes the nodes of a container's key pairs. A node is identified by its
 * address, and a missing one is a null pointer in its pair. ReleaseChild drops just the node,
 * while DeleteChild first deletes the object from the card.
 */
#include "manager/shell/nodes/container.h"

namespace manager {
namespace {

template <class Node>
void DeleteChild(std::unique_ptr<Node>& child) {
    // If this throws, the reset is not reached, and the node stays along with what it stands for.
    if (child) child->DeleteObject();
    child.reset();
}

}  // namespace

KeyPair* ContainerNode::PairOf(const tzObject& child) {
    for (KeyPair& pair : pairs_) {
        if (&child == pair.certificate.get() || &child == pair.publicKey.get() || &child == pair.privateKey.get()) {
            return &pair;
        }
    }
    return nullptr;
}

std::vector<tzObject*> ContainerNode::GetChildren() {
    std::vector<tzObject*> children;
    for (KeyPair& pair : pairs_) {
        children.insert(children.end(), {pair.certificate.get(), pair.publicKey.get(), pair.privateKey.get()});
    }
    std::erase(children, nullptr);
    return children;
}

void ContainerNode::ReleasePrivateKeyNodes() {
    for (KeyPair& pair : pairs_) pair.privateKey.reset();
}

void ContainerNode::ReleaseChild(const tzObject& child) {
    KeyPair* pair = PairOf(child);
    if (!pair) return;
    if (&child == pair->certificate.get()) {
        pair->certificate.reset();
    } else {
        (&child == pair->publicKey.get() ? pair->publicKey : pair->privateKey).reset();
    }
}

bool ContainerNode::ContainerHasPrivateKeyFor(const tzObject& certificate) {
    const KeyPair* pair = PairOf(certificate);
    return !pair || pair->privateKey;
}

bool ContainerNode::DeleteCertificate(KeyPair& pair) {
    // A pair without a certificate succeeds, as there is nothing to delete.
    return Attempt([&] { DeleteChild(pair.certificate); });
}

void ContainerNode::DeleteChildObjects() {
    // An exception passes to the caller and ends the loop, so later nodes stay untouched.
    for (KeyPair& pair : pairs_) {
        DeleteChild(pair.certificate);
        DeleteChild(pair.privateKey);
        DeleteChild(pair.publicKey);
    }
}

}  // namespace manager
