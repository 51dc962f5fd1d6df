/*
 * Runs commands under test::WithCard and checks their results and what remains of them, then
 * checks how the PC/SC backend reports resets, removals, cancellations and a stopped daemon. The
 * PcscBackend tests go on only where RanWithCard gives false. In them a context lists and watches
 * the readers, a connection talks to the card, and CardControl changes the card or the daemon
 * between the steps. Each step builds on the state that the previous one left, so their order
 * matters.
 */
#include "tests/support/with_card.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <future>

#include "platform/readers.h"
#include "sim/iso/iso_card.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;
using platform::CardDisposition;
using platform::ReaderResult;
using platform::ReaderService;

TEST(WithCard, RunsSideBySideGivesTheCommandsStatusAndLeavesNothing) {
    const test::TempFolder temporary;
    const auto run = [&](const std::string& kind, const std::string& command) {
        // The async policy starts each run at once on its own thread. Deferred runs would start
        // only at get() and so follow one another.
        return std::async(std::launch::async, test::RunCommand,
                          "TMPDIR=" + temporary.Path() + " " + test::WithCard(kind, command));
    };
    auto failing = run("iso", "sh -c 'exit 7'");
    auto reading = run("blank-java", "sh -c 'cat $KELVARIN_ROOT/settings.ini'");
    // No such kind exists; the answer is expected to list those that do, among them blank-java.
    auto unknown = run("abacus", "true");

    EXPECT_EQ(failing.get().status, 7);
    EXPECT_THAT(reading.get().output, testing::HasSubstr("KLVR_HOME=" + temporary.Path()));
    EXPECT_THAT(unknown.get().output, testing::HasSubstr("blank-java"));
    // This can be checked only now: the three get() calls above have waited for the runs to end.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
}

TEST(WithCard, MountsNothingOfTheSystemInTheFolderThatItsCommandMayEmpty) {
    // The inner shell expands the variable, which is set only within the run. The "!" turns grep's
    // failure to find a line into status 0.
    EXPECT_EQ(test::RunCommand(test::WithCard("iso", "sh -c '! grep -F $KELVARIN_ROOT /proc/mounts'")).status, 0);
}

TEST(WithCard, RunSaysWhatItNeedsBeforeItBuildsWhereNamespacesAreRefused) {
    const test::TempFolder programs;
    // Both programs come first in PATH and fail, so a refused namespace is simulated on any
    // system, and a build started too early would show in the output.
    for (const char* name : {"unshare", "cmake"}) {
        const std::string path = programs.Write(name, std::string("#!/bin/sh\necho ") + name + " ran >&2\nexit 1\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    const test::CommandResult result =
        test::RunCommand("PATH=" + programs.Path() + ":$PATH " + test::SourcePath("scripts/run"));
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.output, testing::HasSubstr("Run it as root, or allow unprivileged user namespaces"));
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("cmake ran")));
}

std::string Send(platform::CardConnection& card, const std::string& command) {
    // Room for 256 bytes of data and the two status bytes; afterwards cut to the length received.
    sim::Bytes answer(258);
    answer.resize(card.Transmit(sim::Hex(command), answer).value);
    return sim::ToHex(answer);
}

TEST(PcscBackend, SeesResetsAndACardThatIsPulledAndPutBack) {
    if (test::RanWithCard("iso")) return;
    const auto context = ReaderService::Get().EstablishContext().value;
    const std::string reader = context->ListReaders().value.at(0);
    const auto status = context->GetStatus(reader).value;
    EXPECT_EQ(status.atr, sim::iso::MakeCard()->Atr());
    EXPECT_EQ(context->GetStatus("no such reader").result, ReaderResult::UnknownReader);

    const auto card = ReaderService::Get().Connect(reader).value;
    EXPECT_EQ(card->Protocol(), platform::CardProtocol::T0);
    // A wrong PIN: 63c2 says that two tries are left. The VERIFY without data at the end of the
    // test reads the same counter without costing a try.
    EXPECT_EQ(Send(*card, "00200081 04 30303030"), "63c2");
    ReaderService::Get().Connect(reader).value->Reconnect(CardDisposition::Reset);
    EXPECT_EQ(card->BeginTransaction(), ReaderResult::ResetCard);
    // The status dates from before the reset, and yet the wait runs out: a reset does not count as
    // a change of card.
    EXPECT_EQ(context->WaitForCardChange(reader, status, 50ms).result, ReaderResult::Timeout);

    test::CardControl("pull");
    EXPECT_EQ(card->BeginTransaction(), ReaderResult::RemovedCard);
    test::CardControl("insert");
    // The card is present in the old status and now, but the removal in between still counts, so
    // even a wait of 0 ms reports it.
    const auto swapped = context->WaitForCardChange(reader, status, 0ms);
    EXPECT_TRUE(swapped && swapped.value.cardPresent);
    EXPECT_EQ(card->Reconnect(CardDisposition::Leave), ReaderResult::Success);
    EXPECT_EQ(Send(*card, "00200081"), "63c2");
}

TEST(PcscBackend, EndsWaitsWhenCancelledOrWhenTheDaemonStops) {
    if (test::RanWithCard("blank-java")) return;
    const auto context = ReaderService::Get().EstablishContext().value;
    const auto readers = context->ListReaders().value;
    const auto status = context->GetStatus(readers.at(0)).value;
    const auto card = ReaderService::Get().Connect(readers.at(0)).value;
    EXPECT_EQ(card->Protocol(), platform::CardProtocol::T1);

    // The cancellation meets the wait at every stage of its start.
    for (auto headStart = 0us; headStart < 2ms; headStart += 100us) {
        const auto other = ReaderService::Get().EstablishContext().value;
        auto waiting = std::async(std::launch::async, [&] { return other->WaitForReaderChange(readers, 1min).result; });
        waiting.wait_for(headStart);
        // With no head start this may come before the wait has begun. A cancellation lost there
        // would leave get() waiting for the full minute.
        other->Cancel();
        EXPECT_EQ(waiting.get(), ReaderResult::Cancelled);
    }

    auto waiting = std::async(std::launch::async, [&] { return context->WaitForCardChange(readers[0], status, 1min); });
    test::CardControl("stop");
    EXPECT_EQ(waiting.get().result, ReaderResult::NoService);
    EXPECT_EQ(ReaderService::Get().EstablishContext().result, ReaderResult::NoService);
    test::CardControl("start");
    // The daemon runs again, but the connection and the context from before its stop remain
    // invalid; only a new connection reaches the card.
    EXPECT_EQ(card->BeginTransaction(), ReaderResult::NoService);
    EXPECT_EQ(context->ListReaders().result, ReaderResult::NoService);
    EXPECT_EQ(Send(*ReaderService::Get().Connect(readers[0]).value, "00a4040c 08 a000000003000000"), "9000");
}

}  // namespace
