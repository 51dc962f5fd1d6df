#include "pkcs11/objects/prompts/signature_pin.h"

#include "pkcs11/objects/exceptions.h"
#include "platform/prompts.h"

namespace PKCS11 {
namespace {

using platform::Prompts;

void ChangeAndReport(const SignaturePinChange& change, const GUIException_CangePIN& request,
                     const PinChangeTexts& texts) {
    const std::string caption(texts.caption);
    try {
        change(request.oldPin, request.newPin);
    } catch (...) {
        // The dialog shows that the change failed, and asks for the PIN again.
        return Prompts::Get().ShowMessage(Prompts::Icon::Error, std::string(texts.failed), caption);
    }
    Prompts::Get().ShowMessage(Prompts::Icon::Information, std::string(texts.changed), caption);
}

}  // namespace

tul::Blob AskSignaturePin(const std::string& prompt, const SignaturePinChange& change, AfterPinChange after,
                          bool offersHex, const PinChangeTexts& texts) {
    for (;;) {
        try {
            return PinDlg::GetPin(prompt, offersHex);
        } catch (const GUIException_CangePIN& request) {
            if (after == AfterPinChange::UseNewPin) {
                change(request.oldPin, request.newPin);
                return request.newPin;
            }
            ChangeAndReport(change, request, texts);
        } catch (const GUIException_Cancel&) {
            // Only the change was cancelled; a caller that goes on with the new PIN has none, and ends there.
            if (after == AfterPinChange::UseNewPin) throw;
        }
    }
}

}  // namespace PKCS11
