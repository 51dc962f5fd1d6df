#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "manager/families/generic/token.h"

// The families whose cards come with their keys, a certificate place for each key and a few data areas. What tells
// them apart is a table, CardShape; a family adds only how it finds a key's certificate, how it logs in and what it
// writes.

namespace manager {

/// When a command may run.
struct CommandRule {
    Command command;
    When when;
};

struct CardShape {
    /// That of the token, by which its item data is chosen.
    std::string_view profileName;
    size_t userPinMaximum;
    /// Whether the certificates of no key are shown in a folder.
    bool hasCertificateFolder;
    /// The token's rules, over those of GenericToken.
    std::span<const CommandRule> rules;
    /// The library token's, whose commands are disabled after the rules; 0 where the manager goes its own way.
    tul::TokenCalls refusedCalls;
    /// Behind a certificate's own entries.
    Menu certificateMenu;

    /// What follows "Container " in the label of container n; the last one stands for those beyond.
    std::span<const std::string_view> containerNames;
    Menu containerMenu;

    /// The label of data area n.
    std::span<const std::string_view> dataAreas;
    /// In the row "Application" of each area.
    std::string_view dataApplication;
    Menu dataMenu;
};

/// The names of a table's rows, as a CardShape takes them.
template <class Row, size_t N>
constexpr std::array<std::string_view, N> NamesOf(const Row (&rows)[N]) {
    std::array<std::string_view, N> names{};
    std::ranges::transform(rows, names.begin(), &Row::name);
    return names;
}

class ShapedContainer;

class ShapedToken : public GenericToken {
public:
    std::string GetProfileName() const override { return std::string(shape_.profileName); }
    const CardShape& GetShape() const { return shape_; }

    bool ReadCertificates() override;
    /// Every PIN goes to the card.
    bool NeedsPinVerify(const Blob& /*pin*/) override { return true; }

    /// The family's node of the certificate in that place.
    virtual std::unique_ptr<CertificateNode> MakeCertificate(size_t place, bool inContainer);

protected:
    ShapedToken(std::unique_ptr<tul::IToken> cardToken, const CardShape& shape);

    /// That in the key's own place, when the place holds one.
    std::optional<size_t> FindCertificateIndex(const tul::IKey& key) override;
    /// The key's place in the library token's list of certificates.
    virtual size_t CertificatePlaceOf(const tul::IKey& key) const = 0;
    /// An empty place has no node.
    void AddFolderCertificate(size_t certificateIndex) override;
    ContainerNode* AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) override;
    /// The family's container of that key.
    virtual std::unique_ptr<ShapedContainer> MakeContainer(size_t keyIndex);

private:
    const CardShape& shape_;
};

class ShapedCertificate : public GenericCertificate {
public:
    ShapedCertificate(ShapedToken& token, size_t index, bool inContainer);
};

/// A key of the card, named by the table.
class ShapedContainer : public GenericContainer {
public:
    ShapedContainer(ShapedToken& token, size_t keyIndex);

    Blob GetName() override { return Blob(name_); }
    void CreatePublicNodes(std::optional<size_t> certificateIndex) override;

private:
    std::string name_;
};

/// Data area n, which is never private.
class ShapedData : public DataNode {
public:
    ShapedData(ShapedToken& token, size_t area);

protected:
    bool IsPrivate() override { return false; }

    const size_t area_;
};

}  // namespace manager
