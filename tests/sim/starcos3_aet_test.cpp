/*
 * Tests an issued card in three ways: reading its PKCS#15 directories down to the certificate,
 * generating a second key pair, and replacing the user PIN by writing its record. The fixture
 * selects the application, Read fetches whole files from it, and ExpectSignature has the card sign
 * and OpenSSL verify. Signing needs a login with the user PIN, which the tests give beforehand and
 * which lasts across the later file selections.
 */
#include <gtest/gtest.h>

#include "sim/core/cipher.h"
#include "sim/core/tlv.h"
#include "sim/starcos/aet_starcos3.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::starcos {
namespace {

using test::Send;

// 123456 in ASCII, filled with zeros to the eight bytes that the card stores.
constexpr std::string_view kUserPin = "3132333435360000";

class AetStarcos3Card : public testing::Test {
protected:
    AetStarcos3Card() : card_(IssueStarcos3Aet()) { Expect({{"00a4040c 0c a000000063504b43532d3135", "9000"}}); }

    void Expect(std::initializer_list<std::pair<std::string, std::string>> dialogue) {
        for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(*card_, command), ToHex(Hex(answer))) << command;
    }

    /// The whole file, in parts of at most 255 bytes.
    Bytes Read(uint16_t id) {
        EXPECT_EQ(Send(*card_, "00a4020c 02" + ToHex(BigEndian16(id))), "9000");
        Bytes content;
        // The size isn't asked for, so the end shows in the answers: 6282, a part below 255 bytes,
        // or 6b00. The last one matters for a file of exactly 255 bytes, whose first part is full
        // and whose second read starts at its end. Any other error has no data and ends the loop
        // too.
        for (;;) {
            const std::string answer = Send(*card_, "00b0" + ToHex(BigEndian16(content.size())) + "ff");
            const Bytes part = Hex(answer.substr(0, answer.size() - 4));
            Append(content, part);
            if (answer.ends_with("6282") || part.size() < 0xFF || answer.ends_with("6b00")) break;
        }
        return content;
    }

    /// Signs a DigestInfo with the key of this reference and checks the signature with OpenSSL.
    void ExpectSignature(const test::OpenSslKey& key, std::string_view reference) {
        const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), Bytes(32, 0x71)});
        // The 07 counts the key reference object of three bytes and the algorithm object 89 02 23
        // 13 of four.
        Expect({{"002241a4 07 8401" + std::string(reference) + "89022313", "9000"}});
        const std::string answer = Send(*card_, "00880000 33" + ToHex(digestInfo) + "00");
        ASSERT_TRUE(answer.ends_with("9000")) << answer;
        EXPECT_TRUE(key.Verifies(nullptr, digestInfo, Hex(answer.substr(0, answer.size() - 4))));
    }

    std::unique_ptr<NativeCard> card_;
};

TEST_F(AetStarcos3Card, DescribesItsDemoKeyInPkcs15Directories) {
    // The ODF names each directory by a path; read each and look at its first object.
    std::map<uint32_t, Bytes> directories;
    for (const auto& [tag, value] : TlvObjects(Read(0x5031))) {
        const Bytes path = TlvList(TlvList(value).Get(0x30)).Get(0x04);
        ASSERT_EQ(path.size(), 2U);
        directories[tag] = Read(Cursor(path).U16());
    }
    // A repeated tag would overwrite its map entry, so this also means five different tags.
    ASSERT_EQ(directories.size(), 5U);

    const auto pins = LeadingTlvObjects(directories[0xA8]);
    ASSERT_EQ(pins.size(), 2U);
    EXPECT_EQ(TlvList(TlvObjects(pins[0].second).at(0).second).Get(0x0C), Ascii("User Pin"));

    const auto privateKeys = LeadingTlvObjects(directories[0xA0]);
    ASSERT_EQ(privateKeys.size(), 1U);
    const auto privateKey = TlvObjects(privateKeys[0].second);
    ASSERT_EQ(privateKey.size(), 3U);
    EXPECT_EQ(TlvList(privateKey[0].second).Get(0x0C), Ascii("Demo key"));
    // This is the identifier of the PIN object that guards the key, which is not the number that
    // VERIFY takes: the user PIN is 81 there.
    EXPECT_EQ(TlvList(privateKey[0].second).Get(0x04), Hex("82"));
    // iD, usage, accessFlags and keyReference: two of them are BIT STRINGs.
    const auto keyAttributes = TlvObjects(privateKey[1].second);
    ASSERT_EQ(keyAttributes.size(), 4U);
    // An INTEGER with its top bit set needs a leading 00 to stay positive, so reference 84 takes
    // two bytes.
    EXPECT_EQ(keyAttributes[3], std::pair(uint32_t{0x02}, Hex("0084")));
    const Bytes id = keyAttributes[0].second;

    const auto certificates = LeadingTlvObjects(directories[0xA4]);
    ASSERT_EQ(certificates.size(), 1U);
    const auto certificate = TlvObjects(certificates[0].second);
    ASSERT_EQ(certificate.size(), 3U);
    // Equal identifiers are what ties a certificate to its private key in PKCS#15; a host that
    // finds no match can't pair them.
    EXPECT_EQ(TlvList(certificate[1].second).Get(0x04), id);
    const Bytes path = TlvList(TlvList(certificate[2].second).Get(0x30)).Get(0x30);
    const auto openSsl = test::OpenSslKey::FromCertificate(Read(Cursor(TlvList(path).Get(0x04)).U16()));
    EXPECT_TRUE(LeadingTlvObjects(directories[0xA7]).empty());

    // The certificate is that of the key: it signs as reference 84 (MSE 81) after the user PIN.
    Expect({{"002241a4 07 840181 89022313", "9000"},
            {"00880000 01 00 00", "6982"},
            {"00200081 08" + std::string(kUserPin), "9000"}});
    ExpectSignature(openSsl, "81");
}

/// What the host does for a new key: find a free pair of EF_KEYD records, make the key files, describe them, generate.
TEST_F(AetStarcos3Card, GeneratesAKeyIntoTheFreeRecordsThatItsSearchFinds) {
    // From offset 17 on, only the private-key record of a free pair holds 8A 01 04.
    Expect({{"00a201ee 05 04118a0104 00", "030507090b0d0f 9000"},
            {"00e00000 15 62138002 0110 820111 83020e02 8a0105 a1038b0103", "6982"},
            {"00200081 08" + std::string(kUserPin), "9000"},
            {"00e00000 15 62138002 0110 820111 83020e02 8a0105 a1038b0103", "9000"},
            {"00e00000 19 621782051441 00bd06 83020f02 850202a0 8a0105 a1038b0108", "9000"},
            {"00e20000 01 92", "9000"},
            {"00e20000 01 93", "9000"},
            {"00e20000 01 94", "9000"},
            {"00e20000 01 95", "9000"},
            {"00e20000 01 96", "9000"},
            {"00e20000 06 978103010001", "9000"},
            {"00dc03ec 45 940602000f020e02d00881820100840092008a0105a1038b01077b29800100b603890141b80489021130"
             "b6058903131320b6058903132310b6058903132320a40489022313",
             "9000"},
            {"00dc04ec 42 930402000e02d0068182010084008a0105a1038b01077b2a800100b80795018089021130b608950180"
             "8903131320b6089501808903132310b6089501808903132320",
             "9000"},
            {"002241b6 08 8403800200 890141", "9000"},
            {"00460000", "9000"},
            {"00a201ee 05 04118a0104 00", "0507090b0d0f 9000"}});
    // The last search leaves out record 03, since the two DC commands filled records 03 and 04.
    // Searches and updates reach the same file: P2 ee and ec share the upper five bits, short
    // identifier 1d. The public key then stands in 0E02, the file created before the generation.
    const Bytes publicKey = Read(0x0E02);
    Cursor in(publicKey);
    // Tag 81 holds the modulus and tag 82 the exponent. The 82 behind either tag announces a
    // length of two bytes: 81 82 00 80 starts a modulus of 128.
    in.Expect(Hex("8182"));
    const Bytes modulus = in.Take(in.U16());
    in.Expect(Hex("8282"));
    const Bytes exponent = in.Take(in.U16());
    ExpectSignature(test::OpenSslKey::FromRsaPublicKey(modulus, exponent), "82");
}

TEST_F(AetStarcos3Card, TakesAUserPinThatTheSoPinWroteIntoItsRecord) {
    const Bytes newPin = Hex("3635343332310000");
    // The record holds the PIN enciphered with single DES under itself as the key, so the PIN has
    // to be exactly eight bytes.
    const Bytes stored = Ecb(Cipher::Des, Direction::Encrypt, newPin, newPin);
    // Writing the record takes the SO PIN, number 82. The 0303 sets three tries with three left,
    // so the old PIN, now wrong, gets 63c2. Even with both PINs given, record 1 of file 0012 can't
    // be read.
    Expect({{"00dc02dc 09 08" + ToHex(stored), "6982"},
            {"00200082 08 3132333435363738", "9000"},
            {"00dc02f4 02 0303", "9000"},
            {"00dc02dc 09 08" + ToHex(stored), "9000"},
            {"00200081 08" + std::string(kUserPin), "63c2"},
            {"00200081 08" + ToHex(newPin), "9000"},
            {"00a4020c 02 0012", "9000"},
            {"00b20104 00", "6982"}});
}

}  // namespace
}  // namespace sim::starcos
