#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "lib/cards/card_access.h"
#include "lib/core/conversions.h"
#include "tests/support/errors.h"

namespace test {

/// A card that answers a fixed exchange: each command must be the next one expected, in hexadecimal, and gets its
/// answer (data and status word). Anything else fails the test and gets 6D00.
class ScriptedCard : public tul::SCardAccess {
public:
    struct Step {
        std::string command;
        std::string answer;
    };

    /// Expects these next.
    ScriptedCard& Expect(std::initializer_list<Step> steps) {
        script_.insert(script_.end(), steps.begin(), steps.end());
        return *this;
    }
    /// Answers what comes after the script, instead of failing.
    ScriptedCard& AnswerAll(std::function<std::string(const std::string& command)> responder) {
        responder_ = std::move(responder);
        return *this;
    }
    /// Every command sent, in hexadecimal.
    const std::vector<std::string>& Sent() const { return sent_; }
    bool Done() const { return script_.empty(); }

    tul::CardProtocol GetProtocol() const override { return tul::CardProtocol::T1; }
    void SetProtocol(tul::CardProtocol) override {}
    void Open() override {}
    void Close() override {}
    void ResetCard() override {}
    tul::ReaderResult BeginTransaction() override { return tul::ReaderResult::Success; }
    tul::ReaderResult EndTransaction(tul::CardDisposition) override { return tul::ReaderResult::Success; }
    tul::ISlot& GetSlot() const override { throw tul::SmartcardException("no slot", "ScriptedCard"); }

    tul::StatusWord SendCard(const tul::Blob& apdu, tul::Blob& response) override {
        const std::string command = tul::blob2hex(apdu);
        sent_.push_back(command);
        std::string answerText;
        if (!script_.empty()) {
            const Step step = script_.front();
            script_.pop_front();
            EXPECT_EQ(command, Lower(step.command));
            answerText = step.answer;
        } else if (responder_) {
            answerText = responder_(command);
        } else {
            ADD_FAILURE() << "unexpected command " << command;
            answerText = "6d00";
        }
        const tul::Blob answer = tul::hex2blob(answerText);
        response = answer.slice(0, answer.size() - 2);
        return tul::blob2short(answer.slice(answer.size() - 2));
    }

private:
    static std::string Lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    std::deque<Step> script_;
    std::function<std::string(const std::string&)> responder_;
    std::vector<std::string> sent_;
};

/// The answers of a CardOS chip to the questions of its card OS object.
inline ScriptedCard::Step Version(const std::string& bytes) {
    return {"00ca018202", bytes + "9000"};
}
inline ScriptedCard::Step Phase(const std::string& byte) {
    return {"00ca018301", byte + "9000"};
}
inline constexpr auto kOperational = "10";
inline constexpr auto kAdministration = "20";
inline constexpr auto kManufacturing = "34";

/// Answers GET DATA 83 with the phase that PHASE CONTROL last set, starting from OPERATIONAL, and everything else with
/// `others` (9000 by default).
inline std::function<std::string(const std::string&)> PhaseKeeping(
    const std::function<std::string(const std::string&)>& others = [](const std::string&) { return "9000"; }) {
    auto operational = std::make_shared<bool>(true);
    return [operational, others](const std::string& command) -> std::string {
        if (command == "00ca018301") return std::string(*operational ? kOperational : kAdministration) + "9000";
        if (command == "80100000") {
            *operational = !*operational;
            return "9000";
        }
        return others(command);
    };
}

/// The commands without the phase questions and switches.
inline std::vector<std::string> WorkCommands(const std::vector<std::string>& sent) {
    std::vector<std::string> work;
    for (const auto& command : sent) {
        if (command != "00ca018301" && command != "80100000") work.push_back(command);
    }
    return work;
}

}  // namespace test
