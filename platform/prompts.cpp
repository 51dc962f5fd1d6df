#include "platform/prompts.h"

#include "platform/process.h"
#include "platform/prompter_protocol.h"

namespace platform {
namespace {

/// One window of the prompter, from its start to its answer.
class Window {
public:
    explicit Window(const std::vector<std::string>& arguments)
        : pipe_(HasDisplay() ? Pipe::ToChild(InstalledProgram(prompter::kProgram), arguments) : nullptr),
          ending_(Next().value_or(Secret(prompter::kCancelled))) {}

    bool EndedWith(std::string_view ending) const { return ending_.View() == ending; }
    std::optional<Secret> Next() { return pipe_ ? pipe_->Receive() : std::nullopt; }

private:
    std::unique_ptr<Pipe> pipe_;
    Secret ending_;
};

class Prompter : public Prompts {
public:
    PinAnswer AskPin(const std::string& prompt) override {
        Window window({prompter::kAskPin, prompt});
        if (window.EndedWith(prompter::kChangeRequested)) return {PinOutcome::ChangeRequested};
        if (!window.EndedWith(prompter::kConfirmed)) return {};
        const std::optional<Secret> pin = window.Next();
        return pin ? PinAnswer{PinOutcome::Entered, *pin} : PinAnswer{};
    }

    std::optional<PinChange> AskPinChange() override {
        Window window({prompter::kAskPinChange});
        if (!window.EndedWith(prompter::kConfirmed)) return std::nullopt;
        const std::optional<Secret> oldPin = window.Next();
        const std::optional<Secret> newPin = window.Next();
        if (!oldPin || !newPin) return std::nullopt;
        return PinChange{*oldPin, *newPin};
    }

    void ShowMessage(Icon icon, const std::string& text, const std::string& caption) override {
        Window({icon == Icon::Error ? prompter::kError : prompter::kInformation, text, caption});
    }
};

}  // namespace

Prompts& Prompts::Native() {
    static Prompts& prompts = *new Prompter;
    return prompts;
}

}  // namespace platform
