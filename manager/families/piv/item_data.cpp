/*
 * Runs the commands for PIV cards on top of those for Java cards. Commands that write pass through
 * AskAdminKey, which leaves the administration key in the token, where the later write picks it
 * up. Key generation is handled here from the dialog to the tree, since a new key can push out an
 * old container. The other commands go on to the base class.
 */
#include "manager/families/piv/item_data.h"

#include "manager/families/piv/dialogs.h"
#include "manager/families/piv/token.h"

namespace manager {

PIVItemData::PIVItemData(tzObject& node, ObjectTree& tree) : JCOPItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.offerAtLogin = false;
    options.importWholeBundle = false;
    // PIVContainer::WriteCertificate relies on the key that this leaves in the token.
    options.beforeWritingCertificate = [this] { return AskAdminKey(); };
}

bool PIVItemData::Dispatch(Command command) {
    return command == Command::GenerateKeyPair ? GenerateKeyPair() : JCOPItemData::Dispatch(command);
}

bool PIVItemData::UpdateData() {
    // The key is asked for just when a data object is selected; otherwise the base class deals
    // with the call alone.
    if (GetSelected<tzObject>(TypeName::Data) && !AskAdminKey()) return false;
    return JCOPItemData::UpdateData();
}

DataUpdateRequest PIVItemData::MakeDataUpdateRequest(tzObject& data) {
    return PIVUpdateDataDlg(data.GetLabel(), data.GetValue());
}

bool PIVItemData::GenerateKeyPair() {
    if (!AskAdminKey()) return false;
    PIVtzToken& token = RequirePIVToken();
    tul::PIVToken& card = *token.GetProfile();
    const std::optional<KeyChoice> choice =
        GetDialogs().AskKeyPair(PIVKeyPairGenDlg(card.GetCardOS().GetRSAKeySizeRange().max));
    // Cancelling is no failure, so the command reports success, as it does when the user declines
    // the replacement below.
    if (!choice) return true;

    // The text comes from KeyLengths, so it is a plain decimal number such as 2048.
    const size_t bits = std::stoul(choice->parameter);
    // Name and size give the key's ID, and its reference tells whether the slot may be occupied.
    // The question has to come before the generation, which overwrites the old key.
    if (card.MayHoldKey(tul::piv::ReferenceOf(card.GetKeyIdForLabel(choice->name, bits))) &&
        !GetPrompts().Confirm("Container with the same label already exists. Do you want to replace it?")) {
        return true;
    }

    const ProgressWindow progress(GetPrompts());
    PIVContainer* container = token.GeneratePIVKeyPair(choice->name, bits);
    if (container) AddContainerNode(*container);
    // Done even if no container came back: the card may have replaced the old key before a later
    // step failed, and its node would then stand for a lost key.
    if (ContainerNode* replaced = token.FindReplacedContainer()) RemoveContainerNode(*replaced);
    return container || Fail(token);
}

void PIVItemData::RemoveContainerNode(ContainerNode& container) {
    GetTree().Delete(container);
    container.Release();
}

bool PIVItemData::AskAdminKey() {
    PIVtzToken& token = RequirePIVToken();
    // The stored key is the preset, so the user can simply confirm it.
    const Blob digits = GetPrompts().AskText({.caption = "PIV Card Administration Triple DES key",
                                              .message = "Input hexadecimal the Triple DES key 9B",
                                              .masked = true,
                                              .preset = token.LoadAdminKey()});
    if (digits.empty()) return Fail("Please input a key");
    // This fails for text that does not form a key. The card has not judged the key yet.
    return Attempt([&] { token.UseAdminKey(digits); }) || Fail("Wrong Triple DES key");
}

PIVtzToken& PIVItemData::RequirePIVToken() const {
    return dynamic_cast<PIVtzToken&>(RequireToken());
}

}  // namespace manager
