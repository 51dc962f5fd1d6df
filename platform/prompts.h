#pragma once

#include "platform/child_process.h"
#include "platform/service.h"

namespace platform {

/// Modal windows for code that links no GUI toolkit. Each call waits for the user. Texts are UTF-8. Where no window can
/// be shown, a prompt counts as cancelled at once.
class Prompts : public Service<Prompts> {
public:
    static Prompts& Native();

    enum class PinOutcome { Entered, ChangeRequested, Cancelled };
    struct PinAnswer {
        PinOutcome outcome = PinOutcome::Cancelled;
        Secret pin;  ///< It may be empty.
    };
    /// An empty prompt asks for the user PIN.
    virtual PinAnswer AskPin(const std::string& prompt) = 0;

    struct PinChange {
        Secret oldPin;
        Secret newPin;
    };
    /// The window insists on at least four bytes for each PIN, and on the new one twice. Nothing if it is cancelled.
    virtual std::optional<PinChange> AskPinChange() = 0;

    // The same with a check box for hexadecimal input: the text is then taken for the bytes that it spells, and the
    // window stays open until it spells some. Where there is no such window, these are the plain ones.
    virtual PinAnswer AskHexPin(const std::string& prompt) { return AskPin(prompt); }
    virtual std::optional<PinChange> AskHexPinChange() { return AskPinChange(); }

    enum class Icon { Information, Error };
    virtual void ShowMessage(Icon icon, const std::string& text, const std::string& caption) = 0;
};

}  // namespace platform
