/*
 * Lets a test talk to a simulated card in hexadecimal. Say completes a command through WithLc,
 * sends it and follows up on the status word until the answer is whole. ExpectDialogue and
 * AnswerData check what comes back.
 */
#include "tests/support/card_dialogue.h"

#include <gtest/gtest.h>

#include "tests/support/simulated_reader.h"

namespace test {
namespace {

// Without a bar the command is only normalised. "00a40400|3f00" becomes 00a40400 02 3f00; with
// "||" the length takes three bytes, 000002.
std::string WithLc(const std::string& command) {
    const size_t bar = command.find('|');
    if (bar == std::string::npos) return sim::ToHex(sim::Hex(command));
    const bool extended = command.compare(bar, 2, "||") == 0;
    const size_t start = bar + (extended ? 2 : 1);
    const size_t leBar = command.find('|', start);
    const sim::Bytes data =
        sim::Hex(command.substr(start, leBar == std::string::npos ? std::string::npos : leBar - start));
    const std::string le = leBar == std::string::npos ? "" : command.substr(leBar + 1);
    const std::string lc = extended ? "00" + sim::ToHex(sim::BigEndian16(data.size()))
                                    : sim::ToHex(sim::Bytes{static_cast<uint8_t>(data.size())});
    return sim::ToHex(sim::Hex(command.substr(0, bar))) + lc + sim::ToHex(data) + le;
}

}  // namespace

std::string Say(sim::Card& card, const std::string& command) {
    const std::string apdu = WithLc(command);
    std::string answer = Send(card, apdu);
    if (answer.size() == 4 && answer.starts_with("6c")) answer = Send(card, apdu + answer.substr(2));
    std::string data;
    // An answer ending in 6110 adds its data and sends 00c0000010; another status word ends the
    // loop.
    while (answer.size() >= 4 && answer.compare(answer.size() - 4, 2, "61") == 0) {
        data += answer.substr(0, answer.size() - 4);
        answer = Send(card, "00c00000" + answer.substr(answer.size() - 2));
    }
    return data + answer;
}

void ExpectDialogue(sim::Card& card, const std::vector<std::pair<std::string, std::string>>& dialogue) {
    for (const auto& [command, answer] : dialogue) EXPECT_EQ(Say(card, command), answer) << command;
}

sim::Bytes AnswerData(const std::string& answer) {
    EXPECT_TRUE(answer.ends_with("9000")) << answer;
    // EXPECT_TRUE does not stop the test, so the min keeps a shorter answer from underflowing.
    return sim::Hex(answer.substr(0, answer.size() - std::min<size_t>(answer.size(), 4)));
}

}  // namespace test
