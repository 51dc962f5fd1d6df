#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <typeinfo>

#include "lib/cards/readers/slot.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/cards/token/token.h"

namespace manager {

class ObjectTree;
class tzObject;
class tzToken;
class tzTreeItemData;

using TokenFactory = std::unique_ptr<tzToken> (*)(std::unique_ptr<tul::IToken> cardToken);
using ItemDataFactory = std::unique_ptr<tzTreeItemData> (*)(tzObject& node, ObjectTree& tree);
/// A slot that is no reader, such as the TPM's; null when the machine has none.
using SlotOpener = tul::Ref<tul::ISlot> (*)();

template <class Token>
std::unique_ptr<tzToken> CreateToken(std::unique_ptr<tul::IToken> cardToken) {
    return std::make_unique<Token>(std::move(cardToken));
}

template <class ItemData>
std::unique_ptr<tzTreeItemData> CreateItemData(tzObject& node, ObjectTree& tree) {
    return std::make_unique<ItemData>(node, tree);
}

struct TokenRow {
    /// The library token's exact class: one that derives from it needs a row of its own.
    const std::type_info& cardToken;
    TokenFactory create;
};

struct ProfileNameRow {
    std::string_view profileName;
    ItemDataFactory create;
};

struct CardOSRow {
    tul::CardOSFactory cardOS;
    ItemDataFactory create;
};

/// The card families, as tables in which the first row that matches counts.
struct Families {
    std::span<const TokenRow> tokens;
    /// For a library token without a row.
    TokenFactory otherTokens;
    /// The item data for the nodes of a token.
    std::span<const ProfileNameRow> profiles;
    /// The item data for a reader whose card has no open token, which can create a profile on it.
    std::span<const CardOSRow> cardSystems;
    /// Listed after the readers.
    std::span<const SlotOpener> otherSlots = {};

    std::unique_ptr<tzToken> tzTokenFactory(std::unique_ptr<tul::IToken> cardToken) const;
    /// By the node's token, else for a reader by its card, else the plain item data.
    std::unique_ptr<tzTreeItemData> tzItemDataFactory(tzObject& node, ObjectTree& tree) const;
};

}  // namespace manager
