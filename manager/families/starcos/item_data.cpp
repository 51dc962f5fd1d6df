#include "manager/families/starcos/item_data.h"

#include "manager/families/starcos/profile_creation.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

const KeyAlgorithmTable kStarCOS30KeyPairs = {{"RSA", {"768", "1024", "1280", "1536", "1984", "2048"}}};
const KeyAlgorithmTable kStarCOS20KeyPairs = {{"RSA", {"1024"}}};

}  // namespace

StarCOS30ItemData::StarCOS30ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [] { return kStarCOS30KeyPairs; };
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
    UseKeyCommands().options.keyPairAlgorithms = [] { return kStarCOS20KeyPairs; };
}

bool StarCOS20ItemData::CreateTokenProfile() {
    return StarCOS20ProfileCreation(*this).Run();
}

KeyAlgorithmTable PKCS15StarCOS20ItemData::GetKeyPairAlgorithms() {
    return kStarCOS20KeyPairs;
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
