/*
 * Runs the key and PIN commands of FINEID cards, choosing between the user PIN and PIN 2. The
 * container above the selected node decides which PIN a key needs. PrepareKey then hands the key
 * the login's PIN or asks for PIN 2, except for the key test, whose dialog verifies PIN 2 itself.
 * PIN changes follow the choice made in the dialog instead of the selection.
 */
#include "manager/families/fineid/item_data.h"

#include "manager/families/fineid/token.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

PrivateKeyTest::Options TestOptions(tul::FinEIDToken& card, bool needsSignaturePin) {
    PrivateKeyTest::Options options{.hashes = {hash_choice::kSha1, hash_choice::kMd5, hash_choice::kMd2}};
    // The function holds the card by reference, so the card must outlive the dialog. Left unset,
    // it means that no PIN 2 is needed.
    if (needsSignaturePin) options.verifySignaturePin = [&card](const Blob& pin) { card.VerifySignaturePin(pin); };
    return options;
}

}  // namespace

FinEidPrivKeyDlg::FinEidPrivKeyDlg(const tul::IKey& key, tul::FinEIDToken& card, bool needsSignaturePin)
    : PrivateKeyTest(key, TestOptions(card, needsSignaturePin)) {}

FinEidItemData::FinEidItemData(tzObject& node, ObjectTree& tree) : PKCS15JCOPItemData(node, tree) {
    UseKeyCommands().options.prepareKey = [this](tul::IKey& key, Command command) { return PrepareKey(key, command); };
}

tul::FinEIDToken& FinEidItemData::GetCard() const {
    auto* token = dynamic_cast<FinEidToken*>(&RequireToken());
    if (!token) throw tul::SmartcardException(kUnsupportedFunction, "FinEidItemData::GetCard");
    return *token->GetProfile();
}

PinEntryMode FinEidItemData::GetPinEntryMode() const {
    // The slot's parameter takes precedence over the user's setting, which counts only where the
    // parameter is absent.
    return GetSlot()->HasSlotParameter804() ? PinEntryMode::PinPad : ReadPinSettings().pinType;
}

bool FinEidItemData::IsSignatureKeySelected() const {
    // With no container above the selection, or one of another class, the answer is false and the
    // user PIN is used.
    const auto* container = dynamic_cast<const FinEidContainer*>(GetTree().GetSelectedParentObject());
    return container && container->NeedsSignaturePin();
}

bool FinEidItemData::PrepareKey(tul::IKey& key, Command command) {
    // The test has a field for PIN 2.
    if (IsSignatureKeySelected()) return command == Command::CheckPrivateKey || AskSignaturePin(key);
    GiveCachedPin(RequireToken(), key);
    return true;
}

bool FinEidItemData::AskSignaturePin(tul::IKey& key) {
    const std::optional<Blob> pin = GetDialogs().AskPin({.mode = GetPinEntryMode(),
                                                         .limits = RequireToken().GetPinLimits(PinOwner::User),
                                                         .prompt = "Please enter Signature PIN (PIN 2)"});
    if (!pin) return Fail("PIN required");
    // The card checks the PIN before the key receives it, so if this throws, the key does not keep
    // a refused PIN.
    WhileBusy([&] { GetCard().VerifySignaturePin(*pin); });
    key.SetParam(tul::KeyParam::Pin, *pin);
    return true;
}

std::unique_ptr<PrivateKeyTest> FinEidItemData::MakePrivateKeyTest(tul::IKey& key) {
    return std::make_unique<FinEidPrivKeyDlg>(key, GetCard(), IsSignatureKeySelected());
}

PinChangeRequest FinEidItemData::MakePinChangeRequest(const tzToken& token, PinChangeKind kind) {
    // PIN 2 has no limits of its own here: unless the SO PIN is changed, the user PIN's limits
    // apply.
    return {.kind = kind,
            .limits = token.GetPinLimits(kind == PinChangeKind::SOPin ? PinOwner::SO : PinOwner::User),
            .mode = GetPinEntryMode(),
            .choice = PinChoice::UserPinOrPin2};
}

bool FinEidItemData::ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change) {
    if (!change.isLocalPinChosen) return PKCS15JCOPItemData::ApplyPinChange(token, kind, change);
    return Attempt([&] {
        // With PIN 2 chosen, every kind other than Unlock takes the second branch.
        kind == PinChangeKind::Unlock ? GetCard().SetPinValue82(change.oldPin, change.newPin)
                                      : GetCard().ChangeSignaturePin(change.oldPin, change.newPin);
    });
}

void FinEidItemData::ConcludePinChange(tzToken& /*token*/, PinChangeKind kind, const PinChange& /*change*/) {
    GetPrompts().ShowInfo(kind == PinChangeKind::Unlock ? "The PIN has been unlocked successfully."
                                                        : "The PIN has been changed successfully.");
}

}  // namespace manager
