/*
 * Covers the conversions between bytes and hex text, numbers, files and strings, mostly through
 * tables of input and expected output. Big-endian and little-endian numbers are checked at the
 * edges of their width, and text conversions with broken as well as valid UTF-8. Where a call
 * fills an output argument, the tests also look at what a refusal leaves in it.
 */
#include "lib/core/conversions.h"

#include <gmock/gmock.h>

#include "lib/core/text.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using test::ErrorOf;

TEST(Hex, TheLengthFollowsFromTheText) {
    // An odd digit count gains a leading zero. A leading 0x is dropped before the length is worked
    // out, but a minus sign counts as a character without negating: "-12" has three, hence two
    // bytes, and "-0x12" has five, hence three bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},           {"0", "00"},       {"000", "0000"}, {"00A40000", "00a40000"}, {"abc", "0abc"},
        {"0x2A5B", "2a5b"}, {"0x2A5", "02a5"}, {"-12", "0012"}, {"-0x12", "000012"},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(blob2hex(hex2blob(text)), bytes);
    for (const char* text : {"0X12", "12 34", "g", "0x"}) EXPECT_THROW(hex2blob(text), BadException) << text;

    // Grouped commands: the spaces go, the digits count as if they stood together.
    EXPECT_EQ(blob2hex(spacedhex2blob("00a4 0000 02 3f00")), "00a40000023f00");
    EXPECT_EQ(blob2hex(spacedhex2blob(" 9000 ")), "9000");
    EXPECT_THROW(spacedhex2blob("12\t34"), BadException);
}

TEST(Numbers, AreBigEndianAndAtMost32BitsWide) {
    EXPECT_EQ(long2blob(0x81020304), hex2blob("81020304"));
    EXPECT_EQ(blob2long(hex2blob("0100")), 256u);
    EXPECT_EQ(blob2long({}), 0u);
    // Five zero bytes would fit as a value; the length alone gets them refused.
    EXPECT_THROW(blob2long(Blob(5)), LogicalException);
    EXPECT_EQ(blob2short(hex2blob("3f00")), 0x3F00);
    EXPECT_THROW(blob2short(Blob(1)), LogicalException);
    EXPECT_THROW(blob2short(Blob(3)), LogicalException);

    EXPECT_EQ(integer2long(hex2blob("007fffffff")), INT32_MAX);
    EXPECT_EQ(integer2long(hex2blob("80000000")), INT32_MIN);
    // Here the value decides, not the length: twenty bytes of FF are still -1. The two refusals
    // below lie one step outside the range, at 2^31 and at -2^31 - 1.
    EXPECT_EQ(integer2long(Blob(20, 0xFF)), -1);
    EXPECT_EQ(ErrorOf([] { integer2long(hex2blob("0080000000")); }), "integer to big");
    EXPECT_EQ(ErrorOf([] { integer2long(hex2blob("ff7fffffff")); }), "integer to small");
    EXPECT_EQ(ErrorOf([] { integer2long({}); }), "Blob is empty");

    // A card's unsigned numbers: only a set top bit gains a 00.
    EXPECT_EQ(unsigned2integer(hex2blob("80ff")), hex2blob("0080ff"));
    EXPECT_EQ(unsigned2integer(hex2blob("7fff")), hex2blob("7fff"));
    EXPECT_EQ(unsigned2integer(hex2blob("0080")), hex2blob("0080"));
    EXPECT_EQ(unsigned2integer({}), Blob{});
}

TEST(Numbers, LittleEndianOnesStayInsideTheirBytes) {
    const Blob bytes = hex2blob("0a01020304");
    EXPECT_EQ(LittleEndianAt(bytes, 1, 2), 0x0201u);
    EXPECT_EQ(LittleEndianAt(bytes, 1, 4), 0x04030201u);
    EXPECT_EQ(LittleEndianAt(bytes, 4, 1), 0x04u);
    // A length that runs past the answer's end, also one whose offset would wrap, is refused.
    for (const auto& [at, size] : {std::pair<size_t, size_t>{4, 2}, {5, 1}, {SIZE_MAX, 2}}) {
        EXPECT_THROW(LittleEndianAt(bytes, at, size), OutOfRangeException) << at;
    }
    // All five bytes exist, so this is not a range error: a number wider than four bytes is
    // refused as a wrong call.
    EXPECT_THROW(LittleEndianAt(bytes, 0, 5), LogicalException);

    Blob header(4);
    SetLittleEndianAt(header, 1, 2, 0x0304);
    EXPECT_EQ(header, hex2blob("00040300"));
    // A value too large for its field is never cut short.
    EXPECT_THROW(SetLittleEndianAt(header, 1, 2, 0x10000), LogicalException);
    EXPECT_THROW(SetLittleEndianAt(header, 3, 2, 1), OutOfRangeException);
    EXPECT_EQ(header, hex2blob("00040300"));
}

TEST(Files, AreReadWholeOrNotAtAll) {
    const test::TempFolder folder;
    Blob content;
    ASSERT_TRUE(file2blob(folder.Write("größe", std::string(10000, 'x')), content));
    EXPECT_EQ(content, Blob(10000, 'x'));
    // An empty path, a missing file and a folder all report false, and the 10000 bytes read before
    // must survive each attempt.
    for (const std::string& path : {std::string(), folder.Path("missing"), folder.Path()}) {
        EXPECT_FALSE(file2blob(path, content)) << path;
    }
    EXPECT_EQ(content.size(), 10000u);
    // An empty file is a success, so unlike the failures above it does replace the old content.
    EXPECT_TRUE(file2blob(folder.Write("empty", ""), content));
    EXPECT_TRUE(content.empty());
}

TEST(Uuid, IsRandomAndOfVersionFour) {
    EXPECT_THAT(createUUID(),
                testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(createUUID(), createUUID());
}

TEST(Text, BrokenUtf8IsReplacedAndReported) {
    // clean is what Utf8ToWide returns; strict is what IsValidUtf8 returns and also whether the
    // way back gives the same bytes. They differ for the overlong zero c080 and the lone surrogate
    // eda080, which are converted without complaint although they are not valid UTF-8. In c34142
    // the 41 is swallowed as the second byte that c3 calls for, leaving "?B".
    const struct {
        const char* hex;
        std::u16string wide;
        bool clean;
        bool strict;
    } cases[] = {
        {"41c3a9", u"Aé", true, true},   {"f09f9880", u"😀", true, true},
        {"c34142", u"?B", false, false}, {"f4908080", u"?", false, false},
        {"e282", u"?", false, false},    {"80ff41", u"??A", false, false},
        {"c080", {u'\0'}, true, false},  {"eda080", {0xD800}, true, false},
        {"fe41", u"?A", false, false},   {"f48fbfbf", {0xDBFF, 0xDFFF}, true, true},
    };
    for (const auto& c : cases) {
        const std::string utf8 = blob2string(hex2blob(c.hex));
        // Starts with other text so that a conversion which appends instead of replacing is
        // noticed.
        std::u16string wide = u"old";
        EXPECT_EQ(Utf8ToWide(utf8, wide), c.clean) << c.hex;
        EXPECT_TRUE(wide == c.wide) << c.hex;
        EXPECT_EQ(IsValidUtf8(utf8), c.strict) << c.hex;
        EXPECT_EQ(WideToUtf8(wide) == utf8, c.strict) << c.hex;
    }
    // The text ends at its first zero byte, whatever follows.
    std::u16string wide;
    // The explicit length of 3 takes the invalid FF into the view; the result is still true
    // because conversion stops at the zero before it.
    EXPECT_TRUE(Utf8ToWide(std::string_view("A\0\xFF", 3), wide));
    EXPECT_TRUE(wide == u"A");
}

TEST(Text, CardBytesAlwaysShowButNamesMustFitLatin1) {
    EXPECT_EQ(CardTextToUtf8(AsBytes("Müller")), "Müller");
    // A lone FC is not valid UTF-8, so the bytes are read as Latin-1, where FC is ü. The UTF-8
    // spelling above passes through unchanged.
    EXPECT_EQ(CardTextToUtf8(AsBytes("M\xFCller")), "Müller");
    EXPECT_EQ(Utf8ToLatin1("Müller"), "M\xFCller");
    // Ł is U+0141, beyond Latin-1's last code FF, so there is no result at all rather than a
    // substitute letter.
    EXPECT_EQ(Utf8ToLatin1("Łukasz"), std::nullopt);
}

}  // namespace
}  // namespace tul
