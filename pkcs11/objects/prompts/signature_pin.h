#pragma once

#include <functional>

#include "pkcs11/objects/prompts/pin_dialogs.h"

namespace PKCS11 {

/// Changes a signature PIN on the card, or throws.
using SignaturePinChange = std::function<void(const tul::Blob& oldPin, const tul::Blob& newPin)>;

/// What follows a change in the dialog.
enum class AfterPinChange {
    /// The user is told how it went, and asked again.
    AskAgain,
    /// The new PIN is the answer; a failure of the change is thrown.
    UseNewPin,
};

/// What the user is told after a change in the dialog.
struct PinChangeTexts {
    std::string_view caption = "Change the signature PIN";
    std::string_view changed = "The signature PIN was successfully changed";
    std::string_view failed = "Change signature PIN failed";
};

/// Asks until the user gives a PIN. In between the user may change it. Cancelling ends like PinDlg::GetPin.
tul::Blob AskSignaturePin(const std::string& prompt, const SignaturePinChange& change,
                          AfterPinChange after = AfterPinChange::AskAgain, bool offersHex = false,
                          const PinChangeTexts& texts = {});

}  // namespace PKCS11
