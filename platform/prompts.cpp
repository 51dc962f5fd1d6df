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
    PinAnswer AskPin(const std::string& prompt) override { return Pin(prompter::kAskPin, prompt); }
    PinAnswer AskHexPin(const std::string& prompt) override { return Pin(prompter::kAskHexPin, prompt); }
    std::optional<PinChange> AskPinChange() override { return Change(prompter::kAskPinChange); }
    std::optional<PinChange> AskHexPinChange() override { return Change(prompter::kAskHexPinChange); }

    void ShowMessage(Icon icon, const std::string& text, const std::string& caption) override {
        Window({icon == Icon::Error ? prompter::kError : prompter::kInformation, text, caption});
    }

private:
    static PinAnswer Pin(const char* kind, const std::string& prompt) {
        Window window({kind, prompt});
        if (window.EndedWith(prompter::kChangeRequested)) return {PinOutcome::ChangeRequested};
        if (!window.EndedWith(prompter::kConfirmed)) return {};
        const std::optional<Secret> pin = window.Next();
        return pin ? PinAnswer{PinOutcome::Entered, *pin} : PinAnswer{};
    }

    static std::optional<PinChange> Change(const char* kind) {
        Window window({kind});
        if (!window.EndedWith(prompter::kConfirmed)) return std::nullopt;
        const std::optional<Secret> oldPin = window.Next();
        const std::optional<Secret> newPin = window.Next();
        if (!oldPin || !newPin) return std::nullopt;
        return PinChange{*oldPin, *newPin};
    }
};

}  // namespace

Prompts& Prompts::Native() {
    static Prompts& prompts = *new Prompter;
    return prompts;
}

}  // namespace platform
