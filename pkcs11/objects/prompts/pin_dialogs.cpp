#include "pkcs11/objects/prompts/pin_dialogs.h"

#include "pkcs11/objects/exceptions.h"
#include "platform/prompts.h"
#include "platform/thread_error.h"

namespace PKCS11 {

using platform::Prompts;

tul::Blob PinDlg::GetPin(const std::string& prompt, bool offersHex) {
    const Prompts::PinAnswer answer = offersHex ? Prompts::Get().AskHexPin(prompt) : Prompts::Get().AskPin(prompt);
    if (answer.outcome == Prompts::PinOutcome::ChangeRequested) ChangePinDlg::GetNewPin(offersHex);
    if (answer.outcome == Prompts::PinOutcome::Cancelled) {
        platform::MarkCancelledByUser();
        throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    }
    return tul::Blob(answer.pin.View());
}

void ChangePinDlg::GetNewPin(bool offersHex) {
    const auto change = offersHex ? Prompts::Get().AskHexPinChange() : Prompts::Get().AskPinChange();
    if (!change) throw GUIException_Cancel();
    throw GUIException_CangePIN(tul::Blob(change->oldPin.View()), tul::Blob(change->newPin.View()));
}

}  // namespace PKCS11
