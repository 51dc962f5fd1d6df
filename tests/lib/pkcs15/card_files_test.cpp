/*
 * Checks how the PKCS#15 code behaves when a card fails in the middle of its work. The first test
 * overwrites content through a write function that fails at chosen calls, and compares both the
 * bytes written and the error reported. The second runs ReadOr and TolerateAnswers over the same
 * list of errors and expects them to agree on which are absorbed. No card is simulated: the errors
 * are thrown directly.
 */
#include "lib/pkcs15/card_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/support/errors.h"

namespace tul {
namespace {

constexpr uint16_t kMemoryFailure = 0x6581;
constexpr uint16_t kCardError = 0x6F00;
/// What the reader reports of a card that has been pulled.
constexpr uint32_t kRemovedCard = 0x80100069;

// What the caller is told is the card's error at the content: never one that the write-back meets after it.
TEST(OverwriteOrRestore, WritesBackWhatTheContentCoveredAndReportsTheCardsFirstError) {
    struct Case {
        const char* name;
        Blob old;
        /// The card's error at each write that it fails, counted from 0.
        std::map<size_t, uint32_t> failures;
        // Every write that was tried, failed ones included, in order.
        std::vector<Blob> written;
        std::string error;
    };
    const Blob content("XYZ");
    // Only what the content covered goes back: XYZ over abcdef restores abc, and over the shorter
    // ab it restores ab. With no old bytes there is no second write. Where the second write fails
    // too, the expected error is still that of the first.
    const Case cases[] = {
        {"taken", Blob("abcdef"), {}, {content}, "no error"},
        {"written back", Blob("abcdef"), {{0, kMemoryFailure}}, {content, Blob("abc")}, "update binary error, , 6581"},
        {"written back over a shorter file",
         Blob("ab"),
         {{0, kCardError}},
         {content, Blob("ab")},
         "update binary error, , 6f00"},
        {"refused when written back",
         Blob("abcdef"),
         {{0, kMemoryFailure}, {1, kCardError}},
         {content, Blob("abc")},
         "update binary error, , 6581"},
        {"pulled when written back",
         Blob("abcdef"),
         {{0, kCardError}, {1, kRemovedCard}},
         {content, Blob("abc")},
         "update binary error, , 6f00"},
        {"nothing to write back", Blob(), {{0, kMemoryFailure}}, {content}, "update binary error, , 6581"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<Blob> written;
        const auto write = [&](const Blob& bytes) {
            // The bytes are noted before the failure is thrown, so the size less one is the number
            // of the current write, counted from 0.
            written.push_back(bytes);
            if (const auto failure = row.failures.find(written.size() - 1); failure != row.failures.end()) {
                throw SmartcardException("update binary error", "", failure->second);
            }
        };
        EXPECT_EQ(test::CardErrorOf([&] { pkcs15::OverwriteOrRestore(row.old, content, write); }), row.error);
        EXPECT_EQ(written, row.written);
    }
}

// One rule for both tolerant reads: the card's own answers are what it holds, anything else reaches the caller.
TEST(TolerantReads, AbsorbWhatTheCardAnswersAndThrowEveryOtherError) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool absorbed;
    };
    const auto card = [](uint32_t code) { return [code] { throw SmartcardException("error", "", code); }; };
    // A missing file, a refused access and unreadable bytes are answers about the content. The
    // reader's error has a small code of its own and is marked OfReader, so that it isn't taken
    // for a card status.
    const Case cases[] = {
        {"missing file", card(sw::FileNotFound), true},
        {"refused access", card(sw::SecurityNotSatisfied), true},
        {"bytes that don't parse", [] { throw ASN1Exception("bad tag", ""); }, true},
        {"bytes that run out", [] { throw OutOfRangeException("past the end", ""); }, true},
        {"card failure", card(kCardError), false},
        {"memory failure", card(kMemoryFailure), false},
        {"pulled card", card(kRemovedCard), false},
        {"reader driver", [] { throw SmartcardException("error", "", 0x0001, SmartcardException::OfReader{}); }, false},
        {"out of memory", [] { throw BadAllocException(); }, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both start at the value that a thrown error must leave. An absorbed error turns readOr
        // to true through the fallback and tolerated to false, hence the opposite expectations at
        // the end.
        bool readOr = false;
        bool tolerated = true;
        const std::string readOrError = test::ErrorOf([&] {
            readOr = ReadOr(
                [&] {
                    row.fail();
                    return false;
                },
                [] { return true; });
        });
        const std::string tolerateError = test::ErrorOf([&] { tolerated = pkcs15::TolerateAnswers(row.fail); });
        EXPECT_EQ(readOrError == "no error", row.absorbed) << readOrError;
        EXPECT_EQ(tolerateError == "no error", row.absorbed) << tolerateError;
        EXPECT_EQ(readOr, row.absorbed);
        EXPECT_EQ(tolerated, !row.absorbed);
    }
}

}  // namespace
}  // namespace tul
