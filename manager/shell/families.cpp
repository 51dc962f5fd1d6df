/*
 * Picks the classes that stand for a card by searching tables: the token's by its class, a node's
 * item data by profile name first, then by card OS, each with a general fallback.
 */
#include "manager/shell/families.h"

#include "lib/cards/recognition/atr.h"
#include "lib/core/conversions.h"
#include "manager/shell/commands/item_data.h"

namespace manager {

std::unique_ptr<tzToken> Families::tzTokenFactory(std::unique_ptr<tul::IToken> cardToken) const {
    const tul::IToken& token = *cardToken;
    for (const TokenRow& row : tokens) {
        // typeid compares the exact dynamic class, so one derived from a row's doesn't match.
        if (row.cardToken == typeid(token)) return row.create(std::move(cardToken));
    }
    return otherTokens(std::move(cardToken));
}

std::unique_ptr<tzTreeItemData> Families::tzItemDataFactory(tzObject& node, ObjectTree& tree) const {
    if (const tzToken* token = node.GetToken()) {
        for (const ProfileNameRow& row : profiles) {
            if (row.profileName == token->GetProfileName()) return row.create(node, tree);
        }
    }
    auto* slot = dynamic_cast<tzSlot*>(&node);
    // Other nodes, and slots without an ATR, skip to the general item data.
    if (const Blob atr = slot ? slot->GetATR() : Blob(); !atr.empty()) {
        const auto cardOS = tul::CardOSReg::GetCreatePointer(tul::blob2hex(tul::GetHistoricalBytes(atr)));
        for (const CardOSRow& row : cardSystems) {
            if (row.cardOS == cardOS) return row.create(node, tree);
        }
    }
    return CreateItemData<tzTreeItemData>(node, tree);
}

}  // namespace manager
