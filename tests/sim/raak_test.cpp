/*
 * Plays the host against a simulated card: commands go out as hex through Say, and the answers end
 * in the four digits of the status word. Read fetches files by directory and name, and Certificate
 * unpacks one so that its public key can check the card's signatures. The fixture selects the
 * applet first; the last two tests issue their own card. Logins and PIN counters live in the card,
 * so the order of commands within a test counts.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "sim/core/key.h"
#include "sim/core/tlv.h"
#include "sim/java/raak_applet.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::java {
namespace {

using test::AnswerData;
using test::Say;

constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";

// Names travel as exactly eight bytes, filled up with zeros: mscp becomes 6d73637000000000. Read
// joins two of them with nothing in between, and a longer name would be cut.
std::string Name(std::string_view name) {
    Bytes field = Ascii(name);
    field.resize(8, 0x00);
    return ToHex(field);
}

/// A file as the product reads it: its size from 80 02 of the answer, then parts of 70 bytes.
Bytes Read(Card& card, std::string_view directory, std::string_view file) {
    const std::string names = directory.empty() ? Name(file) : Name(directory) + Name(file);
    const Bytes control = TlvList(AnswerData(Say(card, "b0a40801|" + names))).Get(0x62);
    const Bytes size = TlvList(control).Get(0x80);
    // The size has its high byte first: 01 2c gives 300, which the loop fetches as 112, 112 and 76
    // bytes.
    const size_t total = size_t{size.at(0)} << 8 | size.at(1);
    Bytes content;
    while (content.size() < total) {
        const auto part = static_cast<uint8_t>(std::min<size_t>(0x70, total - content.size()));
        Append(content, AnswerData(Say(card, "b0b0" + ToHex(BigEndian16(content.size())) + ToHex(Bytes{part}))));
    }
    return content;
}

// Behind 01 00 come the unpacked length, low byte first (2c 01 for 300), and a zlib stream.
// uncompress reads the room in out from size and leaves the real length there; more than 2000
// bytes would give Z_BUF_ERROR.
Bytes Certificate(const Bytes& file) {
    EXPECT_EQ(ToHex(ByteView(file).first(2)), "0100");
    Bytes out(2000);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, file.data() + 4, file.size() - 4), Z_OK);
    out.resize(size);
    EXPECT_EQ(size, size_t{file[2]} | size_t{file[3]} << 8);
    return out;
}

class RaakCard : public testing::Test {
protected:
    RaakCard() : card_(IssueRaak()) { EXPECT_EQ(Say(*card_, "00a4040c|" + std::string(RaakApplet::kAid)), "9000"); }

    std::unique_ptr<JavaCard> card_;
};

TEST_F(RaakCard, KeepsTheMinidriverFilesByNameAndAnswersTheOtherClassWith6881) {
    EXPECT_EQ(card_->HistoricalBytes(), Hex(kRaakHistoricalBytes));
    EXPECT_EQ(Say(*card_, "d0a40801|" + Name("cardid")), "6881");
    EXPECT_EQ(Read(*card_, "", "cardid"), Hex(kRaakCardId));
    EXPECT_EQ(Read(*card_, "", "cardapps"), Hex(Name("mscp")));
    EXPECT_EQ(Read(*card_, "P11", "label"), Ascii(kRaakLabel));
    EXPECT_EQ(Say(*card_, "b0a40801|" + Name("mscp") + Name("ksc00")), "6a82");

    const Bytes map = Read(*card_, "mscp", "cmapfile");
    ASSERT_EQ(map.size(), 2 * 86U);
    EXPECT_EQ(ToHex(ByteView(map).first(4)), "44006500");  // "De" in UTF-16
    // Each 86-byte record ends in flags, a reserved byte and two key sizes, low byte first:
    // signature, then exchange. Container 0 has 0000 and 0004, an exchange key of 1024 bits;
    // container 1 has them the other way round.
    EXPECT_EQ(ToHex(ByteView(map).subspan(80, 6)), "030000000004");
    EXPECT_EQ(ToHex(ByteView(map).subspan(86 + 80, 6)), "010000040000");

    const Bytes info = AnswerData(Say(*card_, "b056010000"));
    EXPECT_EQ(ToHex(info), "80024000810280008202020082020800840106");
}

TEST_F(RaakCard, SignsWithEachContainersKeyAfterThePinAndGivesItsPublicKey) {
    const std::string block = ToHex(SignatureBlock(Hex(kDigestInfo), 128));
    for (const auto& [container, kind, file] : {std::tuple{"00", "01", "kxc00"}, std::tuple{"01", "02", "ksc01"}}) {
        const auto key = test::OpenSslKey::FromCertificate(Certificate(Read(*card_, "mscp", file)));
        const std::string id = std::string(container) + kind;
        EXPECT_EQ(AnswerData(Say(*card_, "b0560201|" + id)), test::BytesOf(key.Number("n")));
        EXPECT_EQ(AnswerData(Say(*card_, "b0560202|" + id)), test::BytesOf(key.Number("e")));

        const std::string sign = "b042" + std::string(container) + kind + "|" + block + "|00";
        EXPECT_EQ(Say(*card_, sign), "6982");
        EXPECT_EQ(Say(*card_, "b0200000|" + ToHex(Ascii(kRaakPin))), "9000");
        const std::string answer = Say(*card_, sign);
        EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(answer))) << file;
        // In parts: all but the last with bit 80 of P1.
        EXPECT_EQ(Say(*card_, "b042" + ToHex(Bytes{static_cast<uint8_t>(0x80 | Hex(container)[0])}) + kind + "|" +
                                  block.substr(0, 254)),
                  "9000");
        // The first 254 digits are 127 bytes, so the last part is a single byte. The answer can be
        // compared as a whole because an RSA signature over a fixed padded block comes out the
        // same each time.
        EXPECT_EQ(Say(*card_, "b042" + std::string(container) + kind + "|" + block.substr(254) + "|00"), answer);
        // The login has to end here, since the next round expects 6982 for its first signature.
        EXPECT_EQ(Say(*card_, "b028000100"), "9000");
    }
    // Container 0 has no key of kind 02. The login is over by now, and still the answer is 6a88
    // rather than 6982: the missing key is noticed first.
    EXPECT_EQ(Say(*card_, "b0420002|" + block + "|00"), "6a88");
}

TEST_F(RaakCard, CountsWrongPinsAndChangesThePinWithLengthPrefixedValues) {
    const std::string pin = ToHex(Ascii(kRaakPin));
    const std::string fresh = ToHex(Ascii("24681357"));
    // The change gives back the try that the wrong PIN used up: the old PIN, now wrong itself,
    // gets 63c2 again and not 63c1.
    test::ExpectDialogue(*card_, {
                                     {"b0200000|" + ToHex(Ascii("0000")), "63c2"},
                                     {"b0240000|06" + pin + "08" + fresh, "9000"},
                                     {"b0200000|" + pin, "63c2"},
                                     {"b0200000|" + fresh, "9000"},
                                 });
}

// The token never selects the applet: after another program's reset, the card still answers in it.
TEST(RaakCardAfterAReset, AnswersInTheAppletWithTheLoginEnded) {
    auto card = IssueRaak();
    const std::string sign = "b0420102|" + ToHex(SignatureBlock(Hex(kDigestInfo), 128)) + "|00";
    card->Reset();
    EXPECT_EQ(Say(*card, "b0200000|" + ToHex(Ascii(kRaakPin))), "9000");
    EXPECT_TRUE(Say(*card, sign).ends_with("9000"));
    card->Reset();
    EXPECT_EQ(Say(*card, sign), "6982");
    EXPECT_TRUE(Say(*card, "b0a40801|" + Name("cardid")).ends_with("9000"));
    EXPECT_EQ(Say(*card, "b0200000|" + ToHex(Ascii(kRaakPin))), "9000");
}

TEST(RaakCardInTheOtherClass, TakesD0AndAnswersB0With6881) {
    auto card = IssueRaak(0xD0);
    ASSERT_EQ(Say(*card, "00a4040c|" + std::string(RaakApplet::kAid)), "9000");
    EXPECT_EQ(Say(*card, "b0a40801|" + Name("cardid")), "6881");
    EXPECT_TRUE(Say(*card, "d0a40801|" + Name("cardid")).ends_with("9000"));
}

}  // namespace
}  // namespace sim::java
