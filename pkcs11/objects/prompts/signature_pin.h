#pragma once

#include <functional>

#include "pkcs11/objects/prompts/pin_dialogs.h"

namespace PKCS11 {

/// Changes a signature PIN on the card, or throws.
using SignaturePinChange = std::function<void(const tul::Blob& oldPin, const tul::Blob& newPin)>;

/// Asks until the user gives a PIN. In between the user may change it, and is told how that went. Cancelling ends like
/// PinDlg::GetPin.
tul::Blob AskSignaturePin(const std::string& prompt, const SignaturePinChange& change);

}  // namespace PKCS11
