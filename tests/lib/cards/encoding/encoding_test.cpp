/*
 * Checks the card encoding helpers against literal byte strings and the RSA key parts against keys
 * made by the simulator. TLV input goes in as hex text, and an outcome, be it a value, a missing
 * one or an exception, comes back as text, so that one table can hold results of different kinds.
 * The cases keep apart three endings that callers must tell from one another: an empty result, no
 * result and a throw. Both RSA tests call InitializeLibrary before they make a key.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "lib/cards/configuration.h"
#include "lib/cards/encoding/card_values.h"
#include "lib/cards/encoding/digest_info.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/encoding/zr_application.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/math/integer.h"
#include "lib/tables/library.h"
#include "sim/core/key.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

TEST(FindTLVValue, WalksAFlatListAndStopsAtBrokenLengths) {
    const auto second = [](const char* list) {
        // The 2 asks for the second match, counted from one, so a leading 4f01aa has to be passed
        // over before an answer can come.
        const auto value = FindTLVValue(hex2blob(list), 0x4F, 2);
        return value ? blob2hex(*value) : "none";
    };
    // 4f01aa is the first match, 500100 is stepped over, and 8102 is the long form of length 2,
    // which leaves bbcc.
    EXPECT_EQ(second("4f01aa5001004f8102bbcc"), "bbcc");
    // An element that is present with length zero gives an empty value, which differs from finding
    // none.
    EXPECT_EQ(second("4f01aa4f00"), "");
    // The second 4f lies inside the value of 61, and the walk does not go down into values.
    EXPECT_EQ(second("4f01aa61034f01bb"), "none");
    // Under the BER tag rules ff00 is one tag of two bytes, so the 4f after it reads as a length
    // of 79 that the list can't hold.
    EXPECT_EQ(second("4f01aaff004f01bb"), "none");
    EXPECT_EQ(second("4f01aa4f80bb"), "none");
    EXPECT_EQ(second("4f01aa4f03bbcc"), "none");
    // The nine length bytes spell 2^64 + 1. Cut to 64 bits that would be 1 and would wrongly match
    // the bb that follows.
    EXPECT_EQ(second("4f01aa4f89010000000000000001bb"), "none");
    // An empty list and a length field that breaks off throw, whereas a value that is too short,
    // as in 4f03bbcc, merely counts as not found.
    EXPECT_THROW(second(""), OutOfRangeException);
    EXPECT_THROW(second("4f01aa4f8201"), OutOfRangeException);
}

TEST(ReadTLVHeader, TellsTheHeaderOrThatItEndsEarly) {
    // Writes a header as tag, length and header size, with the tag as eight hex digits. A header
    // that the data end before gives "none", and a tag that runs on too long gives "malformed".
    const auto header = [](const char* data, size_t longest = SIZE_MAX) {
        std::optional<TLVHeader> found;
        try {
            found = ReadTLVHeader(hex2blob(data), longest);
        } catch (const ASN1Exception&) {
            return std::string("malformed");
        }
        if (!found) return std::string("none");
        // A missing length stands for the indefinite form, while SIZE_MAX stands for a length
        // above `longest`. The two must be told apart before the number is printed.
        const std::string length = !found->length               ? "indefinite"
                                   : *found->length == SIZE_MAX ? "beyond"
                                                                : std::to_string(*found->length);
        return blob2hex(long2blob(found->tag)) + " " + length + " " + std::to_string(found->size);
    };
    // With a limit of 0xFF, 3083ffff reads ff as 255, which still fits, and then ffff as 65535,
    // which does not, so the size is 4 although a third length byte was announced. The limit
    // itself is allowed: 308104 with a limit of 4 gives 4. Four tag bytes that all announce
    // another are malformed, even where the data end right there.
    const struct {
        const char* data;
        size_t longest;
        std::string expected;
    } cases[] = {
        {"", SIZE_MAX, "none"},
        {"30", SIZE_MAX, "none"},
        {"3000", SIZE_MAX, "00000030 0 2"},
        {"3005aa", SIZE_MAX, "00000030 5 2"},  // The value may pass the end.
        {"3080", SIZE_MAX, "00000030 indefinite 2"},
        {"3081", SIZE_MAX, "none"},
        {"308105", SIZE_MAX, "00000030 5 3"},
        {"30820100", SIZE_MAX, "00000030 256 4"},
        {"3083010000", SIZE_MAX, "00000030 65536 5"},
        {"30840000000a", SIZE_MAX, "00000030 10 6"},
        {"30890100000000000000ff", SIZE_MAX, "00000030 beyond 11"},  // More than a size_t holds.
        {"3083ffff", SIZE_MAX, "none"},
        // Past `longest`, the digits that would follow are not needed.
        {"3083ffff", 0xFF, "00000030 beyond 4"},
        {"3083000100", 0xFF, "00000030 beyond 5"},
        {"3005", 4, "00000030 beyond 2"},
        {"308104", 4, "00000030 4 3"},
        {"1f810105", SIZE_MAX, "001f8101 5 4"},
        {"1f81", SIZE_MAX, "none"},
        {"bf1f03", SIZE_MAX, "0000bf1f 3 3"},
        {"1f81818101", SIZE_MAX, "malformed"},  // A tag longer than any card's, which the data go on to end.
        {"ffffffffffffffffffff", SIZE_MAX, "malformed"},
        {"1f818181", SIZE_MAX, "malformed"},
    };
    for (const auto& c : cases) EXPECT_EQ(header(c.data, c.longest), c.expected) << c.data;
}

// TakeTLV moves the view past the element it returns. When it refuses, the view stays where it
// was, so the caller can still look at the bytes.
TEST(TakeTLV, TakesOnlyAWholeElementOfDefiniteLength) {
    for (const auto& [data, taken, rest] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"3002aabbcc", "3002aabb", "cc"},
             {"1f810101aa", "1f810101aa", ""},
             {"308200020102", "308200020102", ""},
             {"3003aabb", "none", "3003aabb"},
             {"3080aa0000", "none", "3080aa0000"},
             {"3082ff", "none", "3082ff"},
             {"30890100000000000000ffaa", "none", "30890100000000000000ffaa"},
             {"1f8181810100", "none", "1f8181810100"},
         }) {
        // The view points into this blob, which therefore has to live as long as the view and the
        // element are used.
        const Blob bytes = hex2blob(data);
        ByteView view(bytes);
        const auto element = TakeTLV(view);
        EXPECT_EQ(element ? blob2hex(Blob(element->encoded)) : "none", taken) << data;
        EXPECT_EQ(blob2hex(Blob(view)), rest) << data;
    }
}

TEST(StripBERPadding, KeepsTheWholeObjectsInFront) {
    // A cut-off object is dropped if a whole one stands before it, so 30003081 gives 3000. An
    // indefinite length has no end to count to, so everything from there on is kept. In the second
    // row the whole element 0400 is dropped as well: a complete encoding alone does not earn a
    // place.
    const std::pair<const char*, const char*> cases[] = {
        {"30030201050000ff", "3003020105"},
        {"a1020102308101aa0400", "a1020102308101aa"},
        {"a1020102300501", "a1020102"},
        {"30003081", "3000"},
        {"30003089010000000000000001bb", "3000"},
        {"300030800102", "300030800102"},
        {"000000", ""},
        {"", ""},
    };
    for (const auto& [file, objects] : cases) EXPECT_EQ(blob2hex(StripBERPadding(hex2blob(file))), objects) << file;
    // Here the broken length belongs to the first object, with nothing whole in front to fall back
    // on, and that throws.
    EXPECT_THROW(StripBERPadding(hex2blob("308201")), OutOfRangeException);
}

TEST(CutToLeadingObjects, KeepsTheWholeObjectsInFront) {
    // The third row keeps 31020101 and 800100 but ends at 040100, although that is a whole element
    // too. A leading 04 likewise leaves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"3003020105a1020102000000", "3003020105a1020102"},
        {"3003020105a1020102", "3003020105a1020102"},  // the last one fills the file
        {"31020101800100040100", "31020101800100"},
        {"0430020100", ""},
        {"30800102", "30800102"},
        {"0000000000", ""},
        {"30030201053081", "3003020105"},  // a long length that the file ends before
    };
    for (const auto& [file, objects] : cases) EXPECT_EQ(blob2hex(CutToLeadingObjects(hex2blob(file))), objects) << file;
    EXPECT_THROW(CutToLeadingObjects(hex2blob("308201")), OutOfRangeException);
}

TEST(CardValues, KeepTheirOddities) {
    EXPECT_TRUE(IsPrintableBlob(AsBytes("abc 123@Zz")));
    for (const char* text : {"A", "Y", "{", "\x1f"}) EXPECT_FALSE(IsPrintableBlob(AsBytes(text))) << text;
    EXPECT_EQ(blob2uint(hex2blob("0102")), 0x0102u);
    // Three bytes give 0 rather than an exception.
    EXPECT_EQ(blob2uint(hex2blob("010203")), 0u);
}

TEST(CardValues, GiveTheTimeInUtc) {
    struct : test::InstantClock {
        std::chrono::system_clock::time_point Now() override {
            // This is 14308 days and 25689 seconds after the epoch, or 2009-03-05 07:08:09 UTC.
            // Month, day, hour, minute and second are all below ten, so a missing leading zero
            // would show.
            return std::chrono::system_clock::from_time_t(1236236889);
        }
    } clock;
    EXPECT_EQ(GetGeneralizedTimeNow(), Blob("20090305070809Z"));
}

TEST(DigestInfo, IsThatOfPkcs1) {
    // The outer length 0x31 is 49: 15 bytes of algorithm identifier, 2 of octet string header and
    // 32 of digest.
    EXPECT_EQ(MakeDigestInfo("SHA256", Blob(32, 7)), hex2blob("3031300d060960864801650304020105000420") + Blob(32, 7));
    // Names are case-sensitive, and an unknown one gives an empty blob instead of an exception.
    EXPECT_TRUE(MakeDigestInfo("sha256", Blob(32)).empty());
}

TEST(RSAKeyParts, AgreeWithOpenSsl) {
    InitializeLibrary();
    for (const size_t bits : {1024, 2048}) {
        const auto key = sim::RsaKey::Generate(bits);
        const auto number = [](ByteView bytes) { return Integer::FromOctetString(bytes); };
        const Integer p1 = number(key.p) - 1;
        const Integer q1 = number(key.q) - 1;
        // The modulus here is the least common multiple of p - 1 and q - 1, formed as their
        // product over their greatest common divisor.
        const Integer d = number(key.exponent).InverseMod(p1 * q1 / Integer().SetGCD(p1, q1));

        // No public exponent is passed, so it has to be recovered from d and the primes.
        const RSAKeyParts parts = ComputeRSACRTParams(Blob(key.p), Blob(key.q), d.GetOctetString(bits / 8));
        EXPECT_EQ(parts.publicExponent, Blob(key.exponent));
        // At 1024 bits the modulus carries one extra byte in front, at 2048 bits none. modulusBits
        // does not count it.
        EXPECT_EQ(parts.modulus, Blob(bits == 1024 ? 1 : 0) + Blob(key.modulus));
        EXPECT_EQ(parts.modulusBits, bits);
        // Each part fills half the modulus, 64 or 128 bytes. Going through Integer makes the
        // comparison independent of leading zeros in the simulator's number.
        EXPECT_EQ(parts.dP, number(key.dP).GetOctetString(bits / 16));
        EXPECT_EQ(parts.dQ, number(key.dQ).GetOctetString(bits / 16));
        EXPECT_EQ(parts.qInv, number(key.qInverse).GetOctetString(bits / 16));
        // A public exponent that is passed in is taken over as it stands, even though 3 does not
        // belong to this d.
        EXPECT_EQ(ComputeRSACRTParams(Blob(key.p), Blob(key.q), d.Export(), {0x03}).publicExponent, Blob{0x03});
    }
}

TEST(RSAKeyParts, PadEachPartToTheLengthOfItsOwnPrime) {
    InitializeLibrary();
    // The Mersenne primes 2^127 - 1 and 2^89 - 1: 16 bytes and 12.
    const Blob p = hex2blob("7f" + std::string(30, 'f')), q = hex2blob("01" + std::string(22, 'f'));
    const auto key = sim::RsaKey::FromPrimes(p, q, Blob{0x01, 0x00, 0x01});
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, Blob(key.PrivateExponent()));
    const auto padded = [](ByteView part, size_t length) {
        return Integer::FromOctetString(part).GetOctetString(length);
    };
    EXPECT_EQ(parts.lenP, 16u);
    EXPECT_EQ(parts.lenQ, 12u);
    EXPECT_EQ(parts.dP, padded(key.dP, 16));
    EXPECT_EQ(parts.dQ, padded(key.dQ, 12));
    // qInv is a residue modulo p and so takes the 16 bytes of p, not the 12 of q. Primes of equal
    // length would hide a mix-up.
    EXPECT_EQ(parts.qInv, padded(key.qInverse, 16));
}

TEST(ZrRecords, AreWhereTheInstallersPutThem) {
    EXPECT_EQ(kDirectoryRecordSize, 480);
    EXPECT_EQ(kDirectoryRecordHalf, 240);
    EXPECT_EQ(kDirectoryEntries, 80);
    EXPECT_EQ(blob2hex(InstalledZrDirectory(6)), "060000020000");
    // The second argument lands big-endian in bytes 2 and 3, where 0002 stands by default. The
    // size only adds zeros behind the first six bytes.
    EXPECT_EQ(blob2hex(InstalledZrDirectory(8, 0x3002)), "0600300200000000");
    // 468 zero digits are 234 bytes, which with the first six make the 240 of a half record.
    EXPECT_EQ(blob2hex(InstalledZrDirectory(kDirectoryRecordHalf)), "060000020000" + std::string(468, '0'));
    EXPECT_EQ(kZrApplicationDF, 0x2000);
    EXPECT_EQ(kKlvdApplicationId, "A000000341000001");
}

TEST(Configuration, TakesAValueOfAnotherTypeAsMissing) {
    // The read functions below are not handed the sandbox, so it has to be in place before they
    // run and stay until they are done.
    const test::Sandbox sandbox;
    sandbox.Set("On", "01");
    sandbox.Set("Off", "0");
    sandbox.Set("Text", "five");
    sandbox.Set("Long", std::string(1024, 'x'));
    EXPECT_EQ(ReadRegistryBool("On"), true);
    EXPECT_EQ(ReadRegistryBool("Off"), false);
    EXPECT_EQ(ReadRegistryBool("Text"), std::nullopt);
    EXPECT_EQ(ReadRegistryString("Text"), "five");
    // A text of 1024 characters is reported as missing, not cut short.
    EXPECT_EQ(ReadRegistryString("Long"), std::nullopt);
    EXPECT_EQ(UserCardsPath(), std::nullopt);
}

}  // namespace
}  // namespace tul
