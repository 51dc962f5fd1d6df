/*
 * Checks an issued card with a PKCS#15 application by following its directories as a host would.
 * The first test goes from the object directory to the PIN and certificate entries, reads the
 * certificate out of a shared file, and compares its key with the one the card signs with and the
 * one it exports. The second tries reads and writes before and after a PIN. The constructor
 * selects the application, on which the later file selections rely.
 */
#include <gtest/gtest.h>

#include "sim/core/tlv.h"
#include "sim/starcos/aet_starcos2.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::starcos {
namespace {

using test::Send;

constexpr std::string_view kUserPin = "3132333435360000";

// Takes the bytes high one first, so 00 82 gives 130. Empty content gives 0, and of more than four
// bytes the last four count.
uint32_t Number(const Bytes& content) {
    uint32_t number = 0;
    for (const uint8_t byte : content) number = number << 8 | byte;
    return number;
}

class AetStarcos2Card : public testing::Test {
protected:
    AetStarcos2Card() : card_(IssueStarcos2Aet()) { Expect({{"00a4040c 0c a000000063504b43532d3135", "9000"}}); }

    void Expect(std::initializer_list<std::pair<std::string, std::string>> dialogue) {
        for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(*card_, command), ToHex(Hex(answer))) << command;
    }

    /// Part of a file, as SELECT with its size and READ BINARY in parts give it.
    Bytes Read(uint16_t id, size_t offset = 0, std::optional<size_t> length = std::nullopt) {
        const std::string selected = Send(*card_, "00a40200 02" + ToHex(BigEndian16(id)));
        EXPECT_TRUE(selected.ends_with("9000")) << selected;
        // The last four digits are the status word, and the rest is a 6F template with the file
        // size in tag 80. The size matters only without a length; a slice ends at offset plus
        // length.
        const Bytes control = TlvList(Hex(selected.substr(0, selected.size() - 4))).Get(0x6F);
        const size_t size = Number(TlvList(control).Get(0x80));
        const size_t end = length ? offset + *length : size;
        Bytes content;
        while (offset + content.size() < end) {
            const size_t part = std::min<size_t>(0x7F, end - offset - content.size());
            const std::string answer =
                Send(*card_, "00b0" + ToHex(BigEndian16(offset + content.size())) + ToHex(Bytes{uint8_t(part)}));
            EXPECT_TRUE(answer.ends_with("9000")) << answer;
            Append(content, Hex(answer.substr(0, answer.size() - 4)));
        }
        return content;
    }

    std::unique_ptr<NativeCard> card_;
};

TEST_F(AetStarcos2Card, KeepsItsCertificateInTheSharedFileWhereItsObjectPoints) {
    std::map<uint32_t, Bytes> directories;
    for (const auto& [tag, value] : TlvObjects(Read(0x5031))) {
        // Each entry wraps a SEQUENCE whose OCTET STRING is the two-byte identifier of a directory
        // file, kept here under the entry's tag.
        directories[tag] = Read(static_cast<uint16_t>(Number(TlvList(TlvList(value).Get(0x30)).Get(0x04))));
    }
    const auto pins = LeadingTlvObjects(directories[0xA8]);
    ASSERT_EQ(pins.size(), 2U);
    const auto pinAttributes = TlvObjects(TlvList(TlvObjects(pins[0].second).at(2).second).Get(0x30));
    // The reference is the 82 that VERIFY takes as P2 below; the leading 00 keeps the INTEGER
    // positive.
    EXPECT_EQ(pinAttributes.at(5), std::pair(uint32_t{0x80}, Hex("0082")));

    const auto certificates = LeadingTlvObjects(directories[0xA4]);
    ASSERT_EQ(certificates.size(), 1U);
    // This path has three parts: the file in tag 04, the start of the certificate in tag 02 and
    // its length in tag 80.
    const Bytes path = TlvList(TlvList(TlvObjects(certificates[0].second).at(2).second).Get(0x30)).Get(0x30);
    const TlvList area(path);
    ASSERT_EQ(area.Get(0x04), Hex("4300"));
    const size_t index = Number(area.Get(0x02));
    const size_t length = Number(area.Get(0x80));
    const auto openSsl = test::OpenSslKey::FromCertificate(Read(0x4300, index, length));

    // The table of free areas begins right behind it.
    const std::string table = Send(*card_, "00b08300 00");
    const auto free = LeadingTlvObjects(Hex(table.substr(0, table.size() - 4)));
    ASSERT_EQ(free.size(), 2U);
    const TlvList first(TlvList(free[0].second).Get(0x30));
    EXPECT_EQ(first.Get(0x04), Hex("4300"));
    // The free area starts where the certificate ends and reaches to the end of the file, so
    // moving or resizing the certificate must change this entry too.
    EXPECT_EQ(Number(first.Get(0x02)), index + length);
    EXPECT_EQ(Number(first.Get(0x80)), kPublicValuesSize - index - length);

    // Key 84 is the certificate's.
    const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), Bytes(32, 0x19)});
    Expect({{"002241a4 06 840184 800102", "9000"},
            {"00881000 33" + ToHex(digestInfo), "6982"},
            {"00200082 08" + std::string(kUserPin), "9000"}});
    const std::string signature = Send(*card_, "00881000 33" + ToHex(digestInfo));
    ASSERT_TRUE(signature.ends_with("9000")) << signature;
    EXPECT_TRUE(openSsl.Verifies(nullptr, digestInfo, Hex(signature.substr(0, signature.size() - 4))));

    const Bytes publicKey = Hex(Send(*card_, "80f09c00 01 84 00"));
    ASSERT_EQ(publicKey.size(), 20 + 128 + 4 + 2U);
    // The card gives the modulus low byte first. Read from the back, the answer has 2 bytes of
    // status and 4 of exponent to skip, then the 128 of the modulus, and stops before the 20 bytes
    // of header.
    EXPECT_EQ(test::OpenSslKey::FromRsaPublicKey(Bytes(publicKey.rbegin() + 6, publicKey.rend() - 20), Hex("010001"))
                  .PublicKeyInfo(),
              openSsl.PublicKeyInfo());
}

TEST_F(AetStarcos2Card, WritesItsTablesOnlyAfterAPin) {
    // P1 83 addresses the file by short identifier 3, so P2 is the offset: 25 is byte 37. PIN 83
    // opens both that table and file 4301. The final 33 shows, for either PIN, three tries allowed
    // and three left.
    Expect({{"00d68300 02 3000", "6982"},
            {"00a4020c 02 4301", "9000"},
            {"00b00000 10", "6982"},
            {"00200083 08 3132333435363738", "9000"},
            {"00b00000 10", "00000000000000000000000000000000 9000"},
            {"00d68325 01 00", "9000"},
            {"00b08325 01", "00 9000"},
            {"00b08700 01", "6a82"},
            {"80f20082 01", "33 9000"},
            {"80f20083 01", "33 9000"}});
}

}  // namespace
}  // namespace sim::starcos
