/*
 * Gives CardOS nodes their profile creation and the key pairs they offer. V4 asks the card's
 * system for its limits, while M4 uses constants; the EC variant builds on M4 and replaces its
 * choice.
 */
#include "manager/families/cardos/item_data.h"

#include "lib/cards/token/scard_token.h"
#include "lib/os/cardos/cardos_v4.h"
#include "manager/dialogs/key_entry.h"
#include "manager/families/cardos/profile_creation.h"

namespace manager {

CardOSV4ItemData::CardOSV4ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    // A callback, so the limits are determined when the choices are needed and not when the node's
    // data is made.
    UseKeyCommands().options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
}

bool CardOSV4ItemData::CreateTokenProfile() {
    return CardOSV4ProfileCreation(*this).Run();
}

KeyAlgorithmTable CardOSV4ItemData::GetKeyPairAlgorithms() {
    const tul::SCardToken* profile = RequireToken().GetProfile();
    // A card error here is the command's failure, with its text.
    auto* cardOS = profile ? dynamic_cast<tul::CardOS_V4*>(&profile->GetCardOS()) : nullptr;
    // Used both without a profile and for a card system other than V4.
    return OfferedKeyPairs(cardOS ? cardOS->GetKeyLimits() : tul::cardos_limits::kShortRSA);
}

CardOSM4ItemData::CardOSM4ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = [] { return OfferedKeyPairs(tul::cardos_limits::kShortRSA); };
}

bool CardOSM4ItemData::CreateTokenProfile() {
    return CardOSM4ProfileCreation(*this).Run();
}

CardOSM4ECItemData::CardOSM4ECItemData(tzObject& node, ObjectTree& tree) : CardOSM4ItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    // The M4 constructor has already set its RSA-only table, which this replaces.
    options.keyPairAlgorithms = [] {
        const tul::KeyLimits& limits = tul::cardos_limits::kShortRSAAndEC;
        KeyAlgorithmTable table = OfferedKeyPairs(limits);
        // The reference stays valid because no further row is added to the table; the loop fills
        // only this row's curve names.
        KeyAlgorithmChoice& ec = table.emplace_back(KeyAlgorithmChoice{"ECC", {}});
        for (const tul::TokenCurve& curve : limits.curves) ec.parameters.emplace_back(curve.name);
        return table;
    };
    options.privateKeyTest = &TestEcOrRsaKey;
}

}  // namespace manager
