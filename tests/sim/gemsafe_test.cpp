/*
 * Checks the GemSafe applet's object file byte by byte, then its signing, deciphering and key
 * generation, with OpenSSL holding the certificate's public key. The fixture issues a card and
 * selects the applet, so each test starts logged out with the issued files. Read asks a file's
 * size by selecting it and then fetches it in parts, which leaves that file selected. Private key
 * use, generation and writing come after the PIN.
 */
#include <gtest/gtest.h>

#include "sim/core/key.h"
#include "sim/core/tlv.h"
#include "sim/java/gemsafe_applet.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::java {
namespace {

using test::AnswerData;
using test::Say;

constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";
// The PIN is BCD, two digits to a byte, filled up to 8 bytes with FF.
const std::string kVerify = "00200001|123456ffffffffff";

// The answer to a select holds template 62, whose item 81 is the file size in two big-endian
// bytes: 0100 is 256. If a byte is missing, at() throws and the test fails.
size_t SizeOf(const std::string& selected) {
    const Bytes size = TlvList(TlvList(AnswerData(selected)).Get(0x62)).Get(0x81);
    return size_t{size.at(0)} << 8 | size.at(1);
}

/// A file by its path from the master file, in parts of 7F bytes as the product reads it.
Bytes Read(Card& card, std::string_view path) {
    const size_t size = SizeOf(Say(card, "00a40800|" + std::string(path) + "|00"));
    Bytes content;
    while (content.size() < size) {
        // A file of 300 bytes comes as 127, 127 and 46; the offset is the number of bytes gathered
        // so far.
        const auto part = static_cast<uint8_t>(std::min<size_t>(0x7F, size - content.size()));
        Append(content, AnswerData(Say(card, "00b0" + ToHex(BigEndian16(content.size())) + ToHex(Bytes{part}))));
    }
    return content;
}

class GemSafeCard : public testing::Test {
protected:
    GemSafeCard() : card_(IssueGemSafe()) {
        EXPECT_EQ(Say(*card_, "00a40400|" + std::string(GemSafeApplet::kAid)), "9000");
    }

    std::unique_ptr<JavaCard> card_;
};

TEST_F(GemSafeCard, KeepsItsKeyItsContainerAndItsCertificateInTheObjectFile) {
    const Bytes objects = Read(*card_, "16000004");
    EXPECT_EQ(objects.size(), kObjectFileSize);
    const size_t used = size_t{objects[0]} << 8 | objects[1];
    const Bytes area(objects.begin() + 2, objects.begin() + 2 + static_cast<std::ptrdiff_t>(used));
    EXPECT_EQ(area.back(), 0xFF);

    // The key slot, four empty slots, the key block and the key entry with its 20-byte identifier.
    EXPECT_EQ(ToHex(ByteView(area).first(13)), "01000001000000000300000000");
    const Bytes keyIdentifierItem = Hex("1401");
    const auto keyEntry = std::search(area.begin(), area.end(), keyIdentifierItem.begin(), keyIdentifierItem.end());
    ASSERT_NE(keyEntry, area.end());
    const Bytes identifier(keyEntry + 2, keyEntry + 22);
    EXPECT_EQ(Bytes(keyEntry + 22, keyEntry + 32), Join({Hex("0801"), Ascii(kGemSafeKeyLabel)}));

    // The container record names the certificate by that identifier.
    const Bytes container =
        Join({Hex("435350"), Bytes{21, 0x03}, Ascii(kGemSafeContainer), Bytes{22, 0x00, 0x01, 0x14}, identifier});
    EXPECT_NE(std::search(area.begin(), area.end(), container.begin(), container.end()), area.end());

    // The certificate's header: the identifier, 00, the label, the length and the reference byte.
    const Bytes header = Join({Hex("1402"), identifier, Hex("00 0802"), Ascii(kGemSafeKeyLabel)});
    const auto found = std::search(area.begin(), area.end(), header.begin(), header.end());
    ASSERT_NE(found, area.end());
    // Three bytes follow the header: a length with the top bit set, and the reference. The
    // certificate runs from there to just before the closing FF, so one of 768 bytes would need 83
    // 00 02.
    const auto certificateStart = found + static_cast<std::ptrdiff_t>(header.size()) + 3;
    const Bytes certificate(certificateStart, area.end() - 1);
    EXPECT_EQ(Bytes(found + static_cast<std::ptrdiff_t>(header.size()), certificateStart),
              Join({Bytes{static_cast<uint8_t>(0x80 | certificate.size() >> 8),
                          static_cast<uint8_t>(certificate.size()), 0x02}}));
    const auto key = test::OpenSslKey::FromCertificate(certificate);

    // The public-key file holds the certificate's modulus.
    EXPECT_EQ(TlvList(Read(*card_, "16000005")).Get(0x80), test::BytesOf(key.Number("n")));
    EXPECT_EQ(Read(*card_, "0001"), Hex(kGemSafeSerialNumber));
}

TEST_F(GemSafeCard, SignsAndDeciphersWithTheKeyThatMseNamesAfterTheBcdPin) {
    const Bytes objects = Read(*card_, "16000004");
    const Bytes sequence = Hex("3082");
    const auto start = std::search(objects.begin(), objects.end(), sequence.begin(), sequence.end());
    // 30 82 opens a DER sequence whose two-byte length leaves out these first four bytes: 3082
    // 0300 would make 772 in all.
    const size_t size = 4 + (size_t{start[2]} << 8 | start[3]);
    const auto key = test::OpenSslKey::FromCertificate(Bytes(start, start + static_cast<std::ptrdiff_t>(size)));
    const std::string sign = "802a9eac|9023" + std::string(kDigestInfo) + "|00";

    // MSE refuses key 04 and takes 03. That choice outlasts the PIN tries, so the command that
    // gets 6982 here succeeds below without a new MSE.
    test::ExpectDialogue(*card_, {
                                     {"002241b6|800112840104", "6a88"},
                                     {"002241b6|800112840103", "9000"},
                                     {sign, "6982"},
                                     {"00200001|123457ffffffffff", "63c2"},
                                     {kVerify, "9000"},
                                 });
    const Bytes signature = AnswerData(Say(*card_, sign));
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), signature));

    const Bytes cryptogram = test::BytesOf(key.Encrypt(Ascii("secret")));
    // Deciphering has its own template, b8, so the key is named again. The card takes the padding
    // off and returns the message alone.
    EXPECT_EQ(Say(*card_, "002241b8|800112840103"), "9000");
    EXPECT_EQ(AnswerData(Say(*card_, "802a8084|" + ToHex(cryptogram) + "|00")), Ascii("secret"));
}

TEST_F(GemSafeCard, GeneratesAKeyAfterAChallengeAndKeepsItsModulusAndAWrittenCertificate) {
    const std::string generate = "8c460005|81058503010001 8e080000000000000000";
    EXPECT_EQ(Say(*card_, generate), "6982");
    EXPECT_EQ(Say(*card_, kVerify), "9000");
    // The PIN only turns 6982 into 6985; the command succeeds once a challenge of 8 bytes has been
    // fetched.
    EXPECT_EQ(Say(*card_, generate), "6985");
    EXPECT_EQ(AnswerData(Say(*card_, "8084000008")).size(), 8U);
    EXPECT_EQ(Say(*card_, generate), "9000");
    EXPECT_EQ(Say(*card_, "8c460008|81058503010001 8e080000000000000000"), "6a86");
    const auto moduli = TlvObjects(Read(*card_, "16000005"));
    ASSERT_EQ(moduli.size(), 2U);
    EXPECT_EQ(moduli[1].second.size(), 128U);

    // The object file takes an entry behind its used area.
    const Bytes objects = Read(*card_, "16000004");
    const size_t used = size_t{objects[0]} << 8 | objects[1];
    ASSERT_TRUE(Say(*card_, "00a40800|16000004").ends_with("9000"));
    // The used area starts behind the two length bytes, so the entry goes to 2 + used, and then
    // the length grows by 3. With used at 0400 hex, that is offset 0402 and a new length of 0403.
    EXPECT_EQ(Say(*card_, "00d6" + ToHex(BigEndian16(2 + used)) + "|0105aa"), "9000");
    EXPECT_EQ(Say(*card_, "00d60000|" + ToHex(BigEndian16(used + 3))), "9000");
    auto reopened = MakeBlankCard();
    reopened->Restore(card_->Snapshot());
    ASSERT_EQ(Say(*reopened, "00a40400|" + std::string(GemSafeApplet::kAid)), "9000");
    const Bytes after = Read(*reopened, "16000004");
    EXPECT_EQ(size_t{after[0]} << 8 | after[1], used + 3);
    EXPECT_EQ(ToHex(ByteView(after).subspan(2 + used, 3)), "0105aa");
    // The snapshot carried the files but not the login, so writing is refused.
    EXPECT_EQ(Say(*reopened, "00d60000|0000"), "6982");
}

}  // namespace
}  // namespace sim::java
