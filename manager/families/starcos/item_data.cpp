#include "manager/families/starcos/item_data.h"

#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"
#include "lib/tokens/zr/starcos/starcos30_token.h"
#include "manager/families/starcos/profile_creation.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

KeyAlgorithmTable StarCOS30KeyPairs() {
    return OfferedKeyPairs(tul::StarCOS30Token::kKeyLimits);
}

KeyAlgorithmTable StarCOS20KeyPairs() {
    return OfferedKeyPairs(tul::StarCOS20zrProfile::kKeyLimits);
}

}  // namespace

StarCOS30ItemData::StarCOS30ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = &StarCOS30KeyPairs;
    options.privateKeyTest = &TestEcOrRsaKey;
}

bool StarCOS30ItemData::CreateTokenProfile() {
    return StarCOS30ProfileCreation(*this).Run();
}

PKCS15StarCOS30ItemData::PKCS15StarCOS30ItemData(tzObject& node, ObjectTree& tree) : StarCOS30ItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands.erase(Command::SetDefaultContainer);
    options.privateKeyTest = nullptr;
}

StarCOS20ItemData::StarCOS20ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = &StarCOS20KeyPairs;
}

bool StarCOS20ItemData::CreateTokenProfile() {
    return StarCOS20ProfileCreation(*this).Run();
}

KeyAlgorithmTable PKCS15StarCOS20ItemData::GetKeyPairAlgorithms() {
    return OfferedKeyPairs(tul::PKCS15StarCOS20AETToken::kKeyLimits);
}

PinChangeRequest PKCS15StarCOS20ItemData::MakePinChangeRequest(const tzToken& token, PinChangeKind kind) {
    const bool onPad = kind != PinChangeKind::Unlock && GetSlot()->HasSlotParameter804();
    return {.kind = kind,
            .limits = token.GetPinLimits(kind == PinChangeKind::SOPin ? PinOwner::SO : PinOwner::User),
            .mode = onPad ? PinEntryMode::PinPad : ReadPinSettings().pinType};
}

void PKCS15StarCOS20ItemData::ConcludePinChange(tzToken& /*token*/, PinChangeKind kind, const PinChange& /*change*/) {
    GetPrompts().ShowInfo(kind == PinChangeKind::Unlock ? "The PIN has been unlocked successfully."
                                                        : "The PIN has been changed successfully.");
}

}  // namespace manager
