// The table of free areas of the AET layouts, as bytes in and bytes out.

#include "lib/tokens/aet/area_table.h"

#include <gtest/gtest.h>

#include "lib/core/conversions.h"

namespace tul::aet {
namespace {

constexpr uint16_t kPublic = kPublicValues;
constexpr uint16_t kPrivate = kPrivateValues;

/// As a card is issued: all of EF 4300 (0x21CA bytes) and EF 4301 (0x00EA) free.
constexpr auto kIssued = "3010300b04024300020100800221ca0401823010300b04024301020100800200ea04018200";

std::string Areas(const AreaTable& table) {
    std::string text;
    for (const FreeArea& area : table.Areas()) {
        text += blob2hex(short2blob(area.file)) + ":" + std::to_string(area.offset) + "+" +
                std::to_string(area.length) + " ";
    }
    return text;
}

TEST(AreaTable, ResetsToTheIssuedBytes) {
    EXPECT_EQ(blob2hex(AreaTable::Reset(0x21CA, 0x00EA).Encode()), blob2hex(hex2blob(kIssued)));
}

TEST(AreaTable, TakesTheFirstAreaThatFitsAndWritesFromItsEntry) {
    AreaTable table = AreaTable::Parse(hex2blob(kIssued), TableCut::LeadingTlvs);
    const AreaTable issued = table;
    EXPECT_EQ(table.Allocate(100, kPublic), 0);
    // The changed entry has 19 bytes and two-byte numbers; the one of EF 4301 moves up a byte with it.
    EXPECT_EQ(blob2hex(table.Encode()),
              blob2hex(hex2blob("3011300c0402430002020064800221660401823010300b04024301020100800200ea04018200")));
    EXPECT_EQ(issued.FirstChange(table), 0u);

    // An empty value lies where the file's first area begins, and that entry is written anew: here in two-byte
    // numbers.
    AreaTable empty = issued;
    EXPECT_EQ(empty.Allocate(0, kPrivate), 0);
    EXPECT_EQ(Areas(empty), Areas(issued));
    EXPECT_EQ(issued.FirstChange(empty), 18u);
    EXPECT_EQ(table.Allocate(0, kPublic), 100);
    EXPECT_EQ(Areas(table), "4300:100+8550 4301:0+234 ");

    EXPECT_EQ(table.Allocate(0xEA, kPrivate), 0);  // all that is left
    EXPECT_EQ(Areas(table), "4300:100+8550 ");
    EXPECT_EQ(table.Allocate(1, kPrivate), std::nullopt);
    // A file without a free area has none for an empty value either.
    EXPECT_EQ(table.Allocate(0, kPrivate), std::nullopt);
}

TEST(AreaTable, MergesAReleasedAreaWithTheFreeOnesBesideIt) {
    struct Case {
        const char* name;
        uint16_t offset, length;
        const char* areas;
    };
    // Free: 4300 at 100+50 and 200+800; 4301 at 0+10. Used between.
    const Case cases[] = {
        {"before the next", 150, 50, "4300:100+900 4301:0+10 "},
        {"after the previous", 150, 20, "4300:100+70 4300:200+800 4301:0+10 "},
        {"right before the next only", 180, 20, "4300:100+50 4300:180+820 4301:0+10 "},
        {"between used areas", 160, 10, "4300:100+50 4300:160+10 4300:200+800 4301:0+10 "},
        {"in front of all", 0, 10, "4300:0+10 4300:100+50 4300:200+800 4301:0+10 "},
        {"up to the end of the file", 1000, 24, "4300:100+50 4300:200+824 4301:0+10 "},
    };
    for (const Case& c : cases) {
        AreaTable table = AreaTable::Reset(1024, 10);
        ASSERT_EQ(table.Allocate(100, kPublic), 0);
        ASSERT_EQ(table.Allocate(50, kPublic), 100);
        ASSERT_EQ(table.Allocate(50, kPublic), 150);
        ASSERT_EQ(table.Allocate(824, kPublic), 200);
        table.Release(100, 50, kPublic);
        table.Release(200, 800, kPublic);
        table.Release(c.offset, c.length, kPublic);
        EXPECT_EQ(Areas(table), c.areas) << c.name;
        // What the card reads back is what was written.
        EXPECT_EQ(Areas(AreaTable::Parse(table.Encode(), TableCut::LeadingObjects)), c.areas) << c.name;
    }
}

TEST(AreaTable, ReservesARangeOutOfTheFreeAreasThatHoldIt) {
    struct Case {
        const char* name;
        uint16_t offset, length, file;
        const char* areas;
    };
    // Free: 4300 at 100+50 and 200+800; 4301 at 0+10.
    const Case cases[] = {
        {"inside one, splitting it", 300, 100, kPublic, "4300:100+50 4300:200+100 4300:400+600 4301:0+10 "},
        {"its front", 200, 100, kPublic, "4300:100+50 4300:300+700 4301:0+10 "},
        {"across two and the used room between", 120, 180, kPublic, "4300:100+20 4300:300+700 4301:0+10 "},
        {"used room only", 150, 50, kPublic, "4300:100+50 4300:200+800 4301:0+10 "},
        {"the whole of the other file", 0, 10, kPrivate, "4300:100+50 4300:200+800 "},
    };
    for (const Case& c : cases) {
        AreaTable table = AreaTable::Reset(1000, 10);
        ASSERT_EQ(table.Allocate(200, kPublic), 0);
        table.Release(100, 50, kPublic);
        table.Reserve(c.offset, c.length, c.file);
        EXPECT_EQ(Areas(table), c.areas) << c.name;
        EXPECT_EQ(Areas(AreaTable::Parse(table.Encode(), TableCut::LeadingObjects)), c.areas) << c.name;
    }
}

TEST(AreaTable, ReleasingAnAreaOfTheOtherFileLeavesTheFirstAlone) {
    AreaTable table = AreaTable::Reset(100, 100);
    ASSERT_EQ(table.Allocate(100, kPublic), 0);
    ASSERT_EQ(table.Allocate(30, kPrivate), 0);
    table.Release(0, 30, kPrivate);
    EXPECT_EQ(Areas(table), "4301:0+100 ");
    table.Release(0, 40, kPublic);
    EXPECT_EQ(Areas(table), "4300:0+40 4301:0+100 ");
}

TEST(AreaTable, ReadsOnlyTheLeadingEntriesByTheCardsRule) {
    const Blob entry = hex2blob("3010300b0402430002010080020010040182");
    // Both rules stop at the terminator, and keep an entry that fills the file.
    EXPECT_EQ(AreaTable::Parse(entry + Blob{0x00, 0x30}, TableCut::LeadingTlvs).Areas().size(), 1u);
    EXPECT_EQ(AreaTable::Parse(entry, TableCut::LeadingTlvs).Areas().size(), 1u);
    EXPECT_EQ(AreaTable::Parse(entry, TableCut::LeadingObjects).Areas().size(), 1u);
    EXPECT_EQ(AreaTable::Parse(Blob(40, 0x00), TableCut::LeadingObjects).Areas().size(), 0u);

    AreaTable empty = AreaTable::Parse(hex2blob("00") + entry, TableCut::LeadingTlvs);
    EXPECT_EQ(empty.Allocate(1, kPublic), std::nullopt);

    // An entry whose component runs past it: nothing is handed out or given back, though another entry has room.
    const Blob damaged = entry + hex2blob("3003040500") + Blob{0x00};
    AreaTable table = AreaTable::Parse(damaged, TableCut::LeadingTlvs);
    EXPECT_EQ(table.Allocate(1, kPublic), std::nullopt);
    table.Release(0x20, 0x10, kPublic);
    EXPECT_EQ(blob2hex(table.Encode()), blob2hex(damaged));
}

TEST(AreaTable, NumbersOfFourBytesCountAndOtherSizesAreZero) {
    const AreaTable table = AreaTable::Parse(hex2blob("3014300f0402430002040000000a8003000010040182"
                                                      "3012300d0402430102030000058002002004018200"),
                                             TableCut::LeadingTlvs);
    EXPECT_EQ(Areas(table), "4300:10+0 4301:0+32 ");
}

}  // namespace
}  // namespace tul::aet
