#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "manager/dialogs/pin_rules.h"

namespace tul {
class BioPinGenerator;
}

namespace manager {

/// The values of the setting PIN_TYPE. Any other number may be cast to it, and counts as Text.
enum class PinEntryMode : uint32_t { Text = 0, Numeric = 1, Hexadecimal = 2, PinPad = 3, Biometric = 4 };

struct PinRequest {
    PinEntryMode mode = PinEntryMode::Text;
    PinLimits limits = {};
    /// For Biometric, which without one counts as Text. A failed match cancels the dialog.
    tul::BioPinGenerator* generator = nullptr;
    std::string prompt = "Please enter User PIN";
};

struct PinCheck {
    tul::Blob pin = {};
    bool acceptable = false;
    /// Translated; empty if there is nothing to say.
    std::string notice = {};
};

/// What the login dialog makes of the text in its field.
PinCheck CheckPin(const PinRequest& request, const tul::Blob& text);

/// What it answers when OK is pressed. For Biometric that waits for the finger, and gives nothing without a match.
std::optional<tul::Blob> AcceptPin(const PinRequest& request, const tul::Blob& text);

enum class PinChangeKind { SOPin = 0, UserPin = 1, Unlock = 2, TpmUser = 100, TpmOwner = 101 };

/// For cards with two PINs of a kind.
enum class PinChoice { None, GlobalOrLocal, UserPinOrPin2 };

struct PinChangeRequest {
    PinChangeKind kind = PinChangeKind::UserPin;
    /// Of the new PIN; 0 is no limit.
    PinLimits limits = {};
    PinEntryMode mode = PinEntryMode::Text;
    PinChoice choice = PinChoice::None;
    /// The character rules, which do not apply to Numeric and Hexadecimal.
    bool usePinRules = false;
};

/// A PIN that the reader's PIN pad is to take is empty.
struct PinChange {
    /// For Unlock, the SO PIN.
    tul::Blob oldPin = {};
    tul::Blob newPin = {};
    /// The second entry of the choice: "local PIN" or "PIN 2".
    bool isLocalPinChosen = false;
};

/// The fields of the change dialog.
struct PinChangeTexts {
    tul::Blob oldPin;
    tul::Blob newPin;
    tul::Blob confirmation;
};

struct PinChangeCheck {
    PinChange pins = {};
    bool acceptable = false;
    /// Translated. Without one, the last notice stays in view.
    std::optional<std::string> notice = {};
};

PinChangeCheck CheckPinChange(const PinChangeRequest& request, const PinChangeTexts& texts);

}  // namespace manager
