#pragma once

#include "manager/dialogs/pin_entry.h"

namespace manager {

class tzToken;

struct PinSettings {
    bool usePinpad = false;
    PinEntryMode pinType = PinEntryMode::Text;
    bool usePinRules = false;
};

/// USE_PINPAD and PIN_TYPE count only where KLVR_HOME is set.
PinSettings ReadPinSettings();

/// How a reader takes a PIN itself.
enum class PinPadLevel { None = 0, StartAndFinish = 2, Direct = 3 };

/// Asks the token's reader. A token without a profile, or a reader that does not answer, gives None.
PinPadLevel ProbePinPad(const tzToken& token);

}  // namespace manager
