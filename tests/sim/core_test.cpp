/*
 * Sends command sequences to simulated cards over T=1 and T=0 and compares the whole answers, then
 * checks what survives a snapshot and how a transaction locks a reader. The rows of a dialogue
 * share one card, so the selection, retry count or waiting answer that one row leaves decides the
 * next. The transaction test needs a second thread, because a begin blocks while another
 * connection holds the card.
 */
#include <gtest/gtest.h>

#include <future>

#include "sim/iso/iso_card.h"
#include "tests/support/simulated_reader.h"

namespace sim {
namespace {

using platform::CardDisposition;
using platform::ReaderResult;
using test::Send;
using test::SimulatedReader;

// Expected answers pass through Hex and ToHex, so their spaces serve the reader alone.
void ExpectDialogue(Card& card, std::initializer_list<std::pair<std::string, std::string>> dialogue) {
    for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(card, command), ToHex(Hex(answer))) << command;
}

// File 0001 is 0258 hex, or 600, bytes long. Reading 5 at 0256 gives the last two bytes with 6282,
// reading at 0258 gets 6b00, and writing two at 0257 would end at 601 and gets 6a84. The first
// read precedes a successful selection, hence 6986.
TEST(SimulatedCard, RefusesWhatARealCardRefuses) {
    ExpectDialogue(*iso::MakeCard(Protocol::T1), {
                                                     {"00ff0000", "6d00"},
                                                     {"a0a40000", "6e00"},
                                                     {"00a4020c 03 0001", "6700"},
                                                     {"00b00000 01", "6986"},
                                                     {"00a4010c 02 0001", "6a82"},
                                                     {"00a4020c 02 0001", "9000"},
                                                     {"00b00256 05", "6061 6282"},
                                                     {"00b00258 00", "6b00"},
                                                     {"00d60257 02 aaaa", "6a84"},
                                                     {"00e00000 0d 620b 80020010 820101 83020001", "6a89"},
                                                     {"00e00000 0d 620b 8002ff00 820101 83020009", "6a84"},
                                                     {"00a4020c 02 0002", "9000"},
                                                     {"00b00000 01", "6982"},
                                                 });
}

// Under T=0 the select only reports 61 0d: 13 bytes wait. Fetching 2 leaves 0b, or 11; once those
// are fetched, a further try gets 6985. A read with Le 00 gets 6c and the exact length to repeat
// it with.
TEST(SimulatedCard, SpeaksT0) {
    ExpectDialogue(*iso::MakeCard(Protocol::T0), {
                                                     {"00a40200 02 0001 00", "610d"},
                                                     {"00c00000 02", "620b 610b"},
                                                     {"00c00000 0b", "80020258 820101 83020001 9000"},
                                                     {"00c00000 01", "6985"},
                                                     {"00b00256 00", "6c02"},
                                                     {"00b00256 02", "6061 9000"},
                                                     {"00a4020c 02 0003", "9000"},
                                                     {"00b20002 00", "6c03"},
                                                     {"00b20002 03", "6f6e65 9000"},
                                                 });
}

TEST(SimulatedCard, KeepsCountersButNotLoginsWithoutPower) {
    const auto card = iso::MakeCard();
    ExpectDialogue(
        *card,
        {{"00200082 08 3132333435363738", "9000"}, {"00200081 04 30303030", "63c2"}, {"00200081 04 30303030", "63c1"}});
    const auto later = iso::MakeCard();
    // later takes over a counter with one try left, so one more wrong value blocks the PIN and the
    // next gets 6983. Restoring card from its own snapshot ends its login: the empty verify tells
    // ten tries, not 9000.
    later->Restore(card->Snapshot());
    card->Restore(card->Snapshot());
    EXPECT_EQ(Send(*card, "00200082"), "63ca");
    ExpectDialogue(*later, {{"00200081 04 30303030", "63c0"},
                            {"00200081 06 313233343536", "6983"},
                            {"00240181 04 31313131", "6982"},
                            {"002c0081 0c 3132333435363738 31313131", "9000"},
                            {"00200081 08 31313131ffffffff", "9000"}});
}

TEST(SimulatedReaders, HoldOtherConnectionsUntilTheOutermostTransactionEnds) {
    SimulatedReader reader;
    reader.Insert(iso::MakeCard());
    const auto first = reader.Connect(SimulatedReader::kName).value;
    const auto second = reader.Connect(SimulatedReader::kName).value;
    first->BeginTransaction();
    first->BeginTransaction();

    // Two begins need two ends, so this call must still wait after the first end. The reset made
    // meanwhile is reported to second when its begin returns.
    auto waiting = std::async(std::launch::async, [&] { return second->BeginTransaction(); });
    first->Reconnect(CardDisposition::Reset);
    first->EndTransaction(CardDisposition::Leave);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    first->EndTransaction(CardDisposition::Leave);
    EXPECT_EQ(waiting.get(), ReaderResult::ResetCard);
}

}  // namespace
}  // namespace sim
