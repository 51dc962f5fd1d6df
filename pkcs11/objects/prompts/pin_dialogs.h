#pragma once

#include <string>

#include "lib/core/blob.h"

// For the PINs that an application cannot pass, such as a card's signature PIN. A prompt blocks the PKCS#11 call that
// needs it. Where no window can be shown, it counts as cancelled.

namespace PKCS11 {

class PinDlg {
public:
    /// The PIN as typed, which may be empty. An empty prompt asks for the user PIN.
    /// Cancelling throws CKR_USER_NOT_LOGGED_IN; the button "Change PIN" goes on to ChangePinDlg::GetNewPin.
    /// With `offersHex` the user may type the bytes in hexadecimal, in both dialogs.
    static tul::Blob GetPin(const std::string& prompt, bool offersHex = false);
};

class ChangePinDlg {
public:
    /// Throws GUIException_CangePIN with both PINs, or GUIException_Cancel.
    [[noreturn]] static void GetNewPin(bool offersHex = false);
};

/// How a token family asks for a PIN.
class GUI_control {
public:
    virtual ~GUI_control() = default;

    /// Ends like PinDlg::GetPin.
    virtual tul::Blob getPin(const std::string& title, const std::string& prompt) = 0;
};

class qvGUI : public GUI_control {
public:
    tul::Blob getPin(const std::string& /*title*/, const std::string& prompt) override {
        return PinDlg::GetPin(prompt);
    }
};

}  // namespace PKCS11
