/*
 * Checks an issued elliptic curve card: reading its certificates, signing a hash and agreeing on a
 * secret. Each case takes the public key from a certificate read off the card and lets OpenSSL
 * verify the card's result or compute the same one. The helpers translate between the card's
 * fixed-width numbers and the DER forms OpenSSL uses. Private key operations need the PIN, which a
 * reset forgets.
 */
#include <gtest/gtest.h>

#include "sim/core/tlv.h"
#include "sim/micardo/micardo_card.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::micardo {
namespace {

using test::AnswerData;
using test::Say;

constexpr std::string_view kHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// One marker byte and two coordinates of 32 bytes each.
constexpr size_t kPointSize = 65;

const std::string kVerify = "00200001|" + ToHex(Ascii(kPin));

/// A file as the product reads it: by the size under 85 of the 6F template, in parts of 70 bytes.
Bytes Read(Card& card, uint16_t id) {
    // The answer wraps the file's control data in 6F, so the size is found by opening two levels.
    // It is a two-byte number, high byte first.
    const Bytes control = TlvList(AnswerData(Say(card, "00a40200|" + ToHex(BigEndian16(id)) + "|00"))).Get(0x6F);
    const Bytes size = TlvList(control).Get(0x85);
    const size_t total = size_t{size.at(0)} << 8 | size.at(1);
    Bytes content;
    while (content.size() < total) {
        // The part size is hexadecimal 70, or 112 bytes: a file of 300 bytes is read in parts of
        // 112, 112 and 76.
        const size_t part = std::min<size_t>(0x70, total - content.size());
        Append(content, AnswerData(Say(card, "00b0" + ToHex(BigEndian16(content.size())) +
                                                 ToHex(Bytes{static_cast<uint8_t>(part)}))));
    }
    return content;
}

/// A DER INTEGER of an unsigned number.
Bytes Integer(ByteView number) {
    while (number.size() > 1 && number.front() == 0 && number[1] < 0x80) number = number.subspan(1);
    // DER integers are signed, so a leading 00 must stand before a first byte of 80 or more. An
    // input of 00 80 keeps its zero, 80 gains one, and 00 7f is cut to 7f. The number must not be
    // empty.
    return Tlv(0x02, number.front() >= 0x80 ? Join({Bytes{0x00}, number}) : Join({number}));
}

/// The point at the end of a SubjectPublicKeyInfo.
Bytes PointOf(const tul::Blob& publicKeyInfo) {
    // Counts from the end, so the 26 bytes of algorithm data before the point in a 91-byte key
    // need no parsing.
    return Bytes(publicKeyInfo.end() - kPointSize, publicKeyInfo.end());
}

class MicardoEcCard : public testing::Test {
protected:
    // Each case gets a newly issued card, so no PIN state passes from one to the next.
    MicardoEcCard() : card_(IssueEcCard()) {}

    std::unique_ptr<NativeCard> card_;
};

TEST_F(MicardoEcCard, AnnouncesTheSizeOfEachCertificateFileUnder85) {
    EXPECT_EQ(card_->HistoricalBytes(), Hex(chip::kEc20));
    for (const uint16_t id : {kSignatureCertificate, kCaCertificate, kAgreementCertificate}) {
        const Bytes certificate = Read(*card_, id);
        EXPECT_EQ(test::OpenSslKey::FromCertificate(certificate).PublicKeyInfo().size(), 91U) << std::hex << id;
    }
    EXPECT_EQ(Say(*card_, "00a4020c|c010"), "9000");
    EXPECT_EQ(Say(*card_, "00a4020c|c011"), "6a82");
}

TEST_F(MicardoEcCard, SignsAHashAsLongAsTheFieldAfterThePinAsRAndS) {
    const auto key = test::OpenSslKey::FromCertificate(Read(*card_, kSignatureCertificate));
    const std::string sign = "002a9e9a|" + std::string(kHash) + "|00";
    EXPECT_EQ(Say(*card_, sign), "6982");
    EXPECT_EQ(Say(*card_, kVerify), "9000");
    // The PIN is already verified here, so 6700 is about the hash being one byte short.
    EXPECT_EQ(Say(*card_, "002a9e9a|" + std::string(kHash.substr(2)) + "|00"), "6700");
    const Bytes plain = AnswerData(Say(*card_, sign));
    ASSERT_EQ(plain.size(), 64U);
    // The card returns r and s as plain 32-byte halves, while OpenSSL expects a DER sequence of
    // two integers.
    const Bytes der = Tlv(0x30, {Integer(ByteView(plain).first(32)), Integer(ByteView(plain).subspan(32))});
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kHash), der));
    card_->Reset();
    EXPECT_EQ(Say(*card_, sign), "6982");
}

TEST_F(MicardoEcCard, AgreesOnOpenSslsSecretWithAPointWhoseMarkerIsZero) {
    const auto cardKey = test::OpenSslKey::FromCertificate(Read(*card_, kAgreementCertificate));
    const auto peer = test::OpenSslKey::Ec("prime256v1");
    Bytes point = PointOf(peer.PublicKeyInfo());
    ASSERT_EQ(point.front(), 0x04);
    EXPECT_EQ(Say(*card_, "002a8086|00" + ToHex(ByteView(point).subspan(1)) + "|00"), "6982");
    EXPECT_EQ(Say(*card_, kVerify), "9000");
    // The usual marker 04 is refused even after the PIN; the card wants 00 in its place.
    EXPECT_EQ(Say(*card_, "002a8086|" + ToHex(point) + "|00"), "6a80");
    point.front() = 0x00;
    const tul::Blob secret = peer.AgreeWith(cardKey);
    EXPECT_EQ(AnswerData(Say(*card_, "002a8086|" + ToHex(point) + "|00")), Bytes(secret.begin(), secret.end()));
    // A point off the curve.
    point.back() ^= 0x01;
    // Only the last bit of y has changed and the marker is still 00, so the refusal comes from the
    // curve check.
    EXPECT_EQ(Say(*card_, "002a8086|" + ToHex(point) + "|00"), "6a80");
}

}  // namespace
}  // namespace sim::micardo
