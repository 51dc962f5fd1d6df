/*
 * Plays the user at the PIN prompts: a test queues answers beforehand and afterwards reads which
 * prompts and messages were shown.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace test {

/// Gives its answers in order, and cancels when it has none left.
class ScriptedPrompts : public platform::Prompts {
public:
    static constexpr auto kChangeButton = "change";

    PinAnswer AskPin(const std::string& prompt) override {
        shown.push_back(prompt);
        if (answers.empty()) return {};
        // The front answer is looked at before it is taken, because the change button yields an
        // outcome without a PIN.
        if (answers.front() != kChangeButton) return {PinOutcome::Entered, Next()};
        answers.pop_front();
        return {PinOutcome::ChangeRequested};
    }
    PinAnswer AskHexPin(const std::string& prompt) override {
        offeredHex = true;
        return AskPin(prompt);
    }
    std::optional<PinChange> AskPinChange() override {
        if (answers.empty()) return std::nullopt;
        // Braces evaluate from left to right, so the first answer fills the first member. Queue
        // two answers for each change.
        return PinChange{Next(), Next()};
    }
    void ShowMessage(Icon, const std::string& text, const std::string&) override { shown.push_back(text); }

    std::deque<std::string> answers;
    std::vector<std::string> shown;
    bool offeredHex = false;

private:
    platform::Secret Next() {
        platform::Secret answer(answers.front());
        answers.pop_front();
        return answer;
    }

    // Declared last, so the queues exist before this object is handed over and outlive the
    // replacement.
    platform::Replacement<platform::Prompts> installed_{*this};
};

}  // namespace test
