#pragma once

#include "lib/tokens/minidriver/raak_token.h"
#include "manager/families/generic/item_data.h"
#include "manager/families/generic/shaped.h"

// Raak minidriver cards: the keys of the containers of the card's container map, each beside its certificate. The
// card writes nothing, so neither does the manager.

namespace manager {

class MiniDriverRaakToken : public ShapedToken {
public:
    static constexpr char kProfileName[] = "MiniDriverRaakToken";

    explicit MiniDriverRaakToken(std::unique_ptr<tul::IToken> cardToken);

protected:
    /// The certificate of the key's container and kind.
    size_t CertificatePlaceOf(const tul::IKey& key) const override;
    std::unique_ptr<ShapedContainer> MakeContainer(size_t keyIndex) override;

private:
    tul::MiniDriverRaak& raak_;
};

/// Named as the container map names it; the tree shows the default container in bold.
class MiniDriverRaakContainer : public ShapedContainer {
public:
    MiniDriverRaakContainer(MiniDriverRaakToken& token, size_t keyIndex);

    Blob GetName() override { return name_; }
    bool IsDefault() const override { return isDefault_; }
    void CreatePrivateKeyNodes() override;

private:
    Blob name_;
    bool isDefault_;
};

/// Signs and is tested, but makes no certificate of its own: the card could not store it.
class MiniDriverRaakPrivateKey : public GenericPrivateKey {
public:
    MiniDriverRaakPrivateKey(tzToken& token, size_t keyIndex);
};

/// The key test, the certificate request and the registration of a key's certificate for the user.
class MiniDriverRaakItemData : public GenericItemData {
public:
    MiniDriverRaakItemData(tzObject& node, ObjectTree& tree);
};

}  // namespace manager
