#pragma once

#include "lib/cards/token/token_key.h"
#include "manager/dialogs/key_tests.h"
#include "manager/shell/token.h"

// Java cards with an applet that keeps a key for each container, the container's certificate beside it, certificates of
// no key and data objects: ActivIdentity and GemSafe cards. The manager writes nothing to them. The two families
// differ in a few rows and rules, which AppletShape holds, and in where their library tokens keep what the nodes show,
// which each family's AppletToken reads.

namespace manager {

struct AppletShape {
    /// That of the token, by which its item data is chosen.
    std::string_view profileName;
    /// For a card that does not tell its own.
    std::optional<PinLimits> userPinLimits;
    /// The library token's: their commands are not offered.
    tul::TokenCalls refusedCalls;
    /// The tree's text of a private key.
    std::string_view privateKeyLabel;
    /// Whether a private key has the row "Key type".
    bool showsKeyType;
    /// What "Check Private Key" does with a key.
    std::unique_ptr<PrivateKeyTest> (*privateKeyTest)(tul::IKey& key);
};

/// A certificate as its node shows it.
struct AppletCertificateFacts {
    Blob value;
    Blob identifier;
};

/// What the node of a container's public key shows.
struct AppletPublicKeyFacts {
    Blob label;
    Blob identifier;
    Blob modulus;
    Blob exponent;
};

class AppletToken : public tzToken {
public:
    std::string GetProfileName() const override { return std::string(shape_.profileName); }
    const AppletShape& GetShape() const { return shape_; }

    /// A container for each key of the family.
    bool ReadContainers() override;
    /// Those of no container, and the folder, also when it stays empty.
    bool ReadCertificates() override;
    /// The folder, also when it stays empty.
    bool ReadDataObjects() override;

    // What the family's library token tells about a key of a container.

    /// The name under which the certificate store finds the key.
    virtual Blob ContainerNameOf(const tul::TokenKey& key) = 0;
    virtual std::optional<AppletCertificateFacts> CertificateOf(const tul::TokenKey& key) = 0;
    virtual Blob PrivateKeyLabelOf(const tul::TokenKey& key) = 0;
    /// What can't be read stays empty.
    virtual AppletPublicKeyFacts PublicKeyOf(const tul::TokenKey& key) = 0;

protected:
    /// Shows the card's own PIN limits unless the shape fixes them.
    AppletToken(std::unique_ptr<tul::IToken> cardToken, const AppletShape& shape);

    /// Modulus and exponent of the key's public key. False only if the library gives none; a failure while they are
    /// read leaves them empty and is the token's error.
    bool ReadPublicNumbers(const tul::TokenKey& key, AppletPublicKeyFacts& facts);

    virtual bool IsContainerKey(const tul::IKey& key) const = 0;
    /// Read after the containers.
    virtual std::vector<AppletCertificateFacts> ReadFolderCertificates() = 0;
    /// A node for each data object of the card.
    virtual void AddDataObjects() = 0;

private:
    const AppletShape& shape_;
};

/// The AppletToken of a family whose library token is of the class `Card`, and whose keys of containers are those of
/// the class `Key`.
template <class Card, class Key>
class FamilyAppletToken : public AppletToken {
public:
    /// std::bad_cast for a key of another class.
    static const Key& FamilyKey(const tul::TokenKey& key) { return dynamic_cast<const Key&>(key); }

protected:
    FamilyAppletToken(std::unique_ptr<tul::IToken> cardToken, const AppletShape& shape)
        : AppletToken(std::move(cardToken), shape), card_(GetCardTokenAs<Card>()) {}

    Card& Library() const { return card_; }
    bool IsContainerKey(const tul::IKey& key) const override { return dynamic_cast<const Key*>(&key) != nullptr; }

private:
    Card& card_;
};

/// A certificate of a container may be registered in the certificate store after login.
class AppletCertificate : public CertificateNode {
public:
    AppletCertificate(tzToken& token, const AppletCertificateFacts& facts, bool inContainer);
};

class AppletPublicKey : public KeyNode {
public:
    AppletPublicKey(AppletToken& token, const tul::TokenKey& key);
};

/// Offers the key test, as long as the login lasts.
class AppletPrivateKey : public KeyNode {
public:
    AppletPrivateKey(AppletToken& token, tul::TokenKey& key);

    tul::IKey* GetTokenKey() override { return &key_; }

private:
    tul::TokenKey& key_;
};

/// A data object, which is exported but never written or deleted.
class AppletData : public DataNode {
protected:
    explicit AppletData(tzToken& token, std::string label = {});

    /// Presents the cached PIN again and goes on whatever the card says: the library token keeps the private values
    /// that it read at the login.
    void RenewLogin() override;
    void WriteValue(const Blob& value) override;
};

/// A key of the card, with its certificate if it has one. It is named by the family, and never deleted.
class AppletContainer : public ContainerNode {
public:
    AppletContainer(AppletToken& token, tul::TokenKey& key);

    Blob GetName() override { return name_; }
    void CreatePrivateKeyNodes() override;

private:
    AppletToken& token_;
    tul::TokenKey& key_;
    Blob name_;
};

}  // namespace manager
