#include "pkcs11/objects/prompts/signature_pin.h"

#include "pkcs11/objects/exceptions.h"
#include "platform/prompts.h"

namespace PKCS11 {
namespace {

using platform::Prompts;

void ChangeAndReport(const SignaturePinChange& change, const GUIException_CangePIN& request) {
    constexpr auto kCaption = "Change the signature PIN";
    try {
        change(request.oldPin, request.newPin);
    } catch (...) {
        return Prompts::Get().ShowMessage(Prompts::Icon::Error, "Change signature PIN failed", kCaption);
    }
    Prompts::Get().ShowMessage(Prompts::Icon::Information, "The signature PIN was successfully changed", kCaption);
}

}  // namespace

tul::Blob AskSignaturePin(const std::string& prompt, const SignaturePinChange& change, AfterPinChange after,
                          bool offersHex) {
    for (;;) {
        try {
            return PinDlg::GetPin(prompt, offersHex);
        } catch (const GUIException_CangePIN& request) {
            if (after == AfterPinChange::UseNewPin) {
                change(request.oldPin, request.newPin);
                return request.newPin;
            }
            ChangeAndReport(change, request);
        } catch (const GUIException_Cancel&) {
            // Only the change was cancelled.
        }
    }
}

}  // namespace PKCS11
