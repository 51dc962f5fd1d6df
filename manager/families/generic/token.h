#pragma once

#include <set>

#include "manager/families/generic/nodes.h"

namespace manager {

/// The token for every card that has no family of its own. It shows keys and certificates and changes PINs, but writes
/// no objects.
class GenericToken : public tzToken {
public:
    static constexpr char kProfileName[] = "GenericProfile";

    explicit GenericToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }

    /// A container for each key that is not a secret key.
    bool ReadContainers() override;
    bool ReadCertificates() override;
    bool ReadSecretKeys() override;

protected:
    /// The first of the token's certificates that equals the key's own.
    virtual std::optional<size_t> FindCertificateIndex(const tul::IKey& key);
    /// The nodes of a key, with its certificate if it has one, and of a certificate of no key.
    virtual ContainerNode* AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex);
    virtual void AddFolderCertificate(size_t certificateIndex);

    /// The certificates that containers show, and the folder therefore does not.
    std::set<size_t> containerCertificates_;
};

}  // namespace manager
