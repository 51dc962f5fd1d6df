/*
 * Checks the file layout of the minidriver applet and the PIN rules for changing it. The applet is
 * selected first, then its files are read and compared with the list the card is issued from. A
 * directory table and a file table describe the layout, and a row's position in the file table
 * gives the identifier of the file with its content. The write case resets the card to show that
 * the change lasts.
 */
#include <gtest/gtest.h>

#include "sim/java/minidriver_applet.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"

namespace sim::java {
namespace {

using test::Say;

// Selecting makes the file current, and the shared reader then works on the current file. The
// applet has to be selected beforehand.
Bytes Read(Card& card, uint16_t id) {
    EXPECT_TRUE(Say(card, "00a40200|" + ToHex(BigEndian16(id)) + "|00").ends_with("9000"));
    return test::ReadCurrentEf(card);
}

TEST(JavaMinidriverCard, AnswersTheLayoutsSelectionsRightAfterAReset) {
    auto card = IssueJavaMinidriver();
    test::ExpectDialogue(*card, {
                                    {"00a4000c|3f00", "9000"},
                                    {"00a4010c|a000", "9000"},
                                    {"00a4020c|a001", "9000"},
                                    {"00a4040c|" + std::string(kMinidriverAid), "9000"},
                                });
}

TEST(JavaMinidriverCard, KeepsEachFileOfItsTableInTheEfOfItsEntry) {
    auto card = IssueJavaMinidriver();
    ASSERT_EQ(Say(*card, "00a4040c|" + std::string(kMinidriverAid)), "9000");
    const Bytes directories = Read(*card, 0xA001);
    ASSERT_EQ(directories.size(), 192U);
    // Entries have 12 bytes, so these 24 are the unnamed root and "mscp", and the whole table has
    // room for 16.
    EXPECT_EQ(ToHex(ByteView(directories).first(24)),
              "010000000000000000000000"
              "01006d736370000000000000");
    const Bytes table = Read(*card, 0xA002);
    ASSERT_EQ(table.size(), 768U);
    const auto files = MinidriverFiles();
    for (size_t n = 0; n < 48; ++n) {
        // An entry holds a used flag in byte 0, the directory number in byte 2, a zero-terminated
        // name from byte 3 and the size in bytes 14 and 15, low byte first. A size of 04 00 is
        // thus 4.
        const ByteView entry = ByteView(table).subspan(16 * n, 16);
        if (n >= files.size()) {
            // Slots past the last file must have a clear flag; their other bytes are not checked.
            EXPECT_EQ(entry[0], 0) << n;
            continue;
        }
        EXPECT_EQ(entry[0], 1);
        EXPECT_EQ(entry[2], files[n].directory);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data() + 3)), files[n].name);
        const size_t size = entry[14] | size_t{entry[15]} << 8;
        // Entry n belongs to file A200 + n, so entry 3 is kept in A203.
        EXPECT_EQ(Read(*card, static_cast<uint16_t>(0xA200 + n)), files[n].content) << files[n].name;
        EXPECT_EQ(size, files[n].content.size());
    }
    EXPECT_EQ(Read(*card, 0xA203).size(), 64U);
    EXPECT_EQ(Say(*card, "00a40200|a205|00"), "6a82");
}

TEST(JavaMinidriverCard, TakesWritesOfItsTablesAfterEitherPinAndCountsTheirTries) {
    auto card = IssueJavaMinidriver();
    // The update goes to offset 0x30, which is 48 or the start of entry 3. It is refused without a
    // PIN and passes after PIN 82 alone, although PIN 81 has just failed. PIN 82 then also sets a
    // new value for PIN 81 without the old one.
    test::ExpectDialogue(*card, {
                                    {"00a4040c|" + std::string(kMinidriverAid), "9000"},
                                    {"00a4020c|a002", "9000"},
                                    {"00d60030|01000174657374000000000000000400", "6982"},
                                    {"00200081|" + ToHex(Ascii("000000")), "63c2"},
                                    {"00200082|" + ToHex(Ascii("12345678")), "9000"},
                                    {"00d60030|01000174657374000000000000000400", "9000"},
                                    {"002c0281|" + ToHex(Ascii("654321")), "9000"},
                                    {"00200081|" + ToHex(Ascii("654321")), "9000"},
                                });
    card->Reset();
    ASSERT_EQ(Say(*card, "00a4040c|" + std::string(kMinidriverAid)), "9000");
    // Read without any PIN after the reset, so the entry was stored and reading is free.
    EXPECT_EQ(ToHex(ByteView(Read(*card, 0xA002)).subspan(48, 16)), "01000174657374000000000000000400");
}

}  // namespace
}  // namespace sim::java
