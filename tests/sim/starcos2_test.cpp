/*
 * Builds a card from blank with the installer's commands and then tests file access, PIN counting,
 * key generation, key import and deletion. Personalisation supplies the script; the fixture runs
 * it, restores the card from its own snapshot to end the logins, and selects application 2000.
 * Keys have numbers 84 to 89, and each has an entry of 155 bytes in EF 4601, which the generating
 * and importing tests rewrite before they use the key. OpenSSL checks the signatures.
 */
#include <gtest/gtest.h>

#include "sim/starcos/starcos2.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::starcos {
namespace {

using test::Send;

constexpr std::string_view kCardPin = "3837363534333231";
constexpr std::string_view kUserPin = "3132333435360000";

// The length is one byte, so data may have at most 255 bytes: 51 bytes get 33 in front.
std::string Counted(const Bytes& data) {
    return ToHex(Join({Bytes{static_cast<uint8_t>(data.size())}, data}));
}

/// What the corporate installer sends to a blank card: the master file and card PIN 87654321, application 2000
/// with SO PIN 12345678 and user PIN 123456 (3 tries), six key slots, their entries in EF 4601, the profile
/// directory and the token information.
std::vector<std::string> Personalisation() {
    // Files and PINs go into the directory that is open, so the order is fixed. In the user PIN
    // command, digits 26 and 27 are byte 13, counted from 0; 33 there gives three tries, while the
    // unchanged command gives five.
    std::vector<std::string> script = {
        "80E0000013 2594071836492713 00F4 0032 00000000000000",
        std::string(kCardPinCommand) + std::string(kCardPin),
        "80524D8C 0B 2000 08 D276000098C00000",
        "80E00100 19 2000 08 D276000098C00000 0000000000000000 09309F10 0000",
        "00A4040C 08 D276000098C00000",
        std::string(kSoPinCommand) + "3132333435363738",
        std::string(kUserPinCommand).replace(26, 2, "33") + std::string(kUserPin),
    };
    for (const char* key : {"84", "85", "86", "87", "88", "89"}) {
        script.push_back(std::string("80F40000 0E C10C") + key + "016E9F009E3300093203A0");
    }
    // Size 03A4 is 932 bytes, room for the leading count 06 and six entries of 155 bytes.
    script.push_back("80E0030010 4601 4010 0000000000000000 19A1 03A4");
    script.push_back("00d600000F 06" + std::string(28, '0'));
    for (int i = 0; i < 6; ++i) {
        const Bytes key{static_cast<uint8_t>(0x84 + i)};
        // Entries start at 1, 156, 311 and so on, behind the count byte. Only the 20 bytes of
        // header are written here; the offsets 009c and 0137 in the tests below are those of keys
        // 85 and 86.
        script.push_back(ToHex(Join({Hex("00d6"), BigEndian16(1 + 155 * i), Hex("14"), key,
                                     Hex("008F9F0F00094A808F080101108013040001"), key})));
    }
    script.push_back("80E0030010 0001 4010 0000000000000000 0181 01e0");
    script.push_back("00d60000F0 06000002" + std::string(472, '0'));
    script.push_back("00d600f0F0" + std::string(480, '0'));
    script.push_back("80E0030010 0002 4010 0000000000000000 0281 0080");
    script.push_back("00d6000080" + std::string(256, 'a'));
    // The application is closed before the master file. From then on the access rules bind, so
    // anything still to be created without a PIN has to come earlier.
    script.push_back("80E00200022000");
    script.push_back("80E00200023F00");
    return script;
}

class Starcos2Card : public testing::Test {
protected:
    Starcos2Card() : card_(MakeBlankStarcos2()) {
        EXPECT_EQ(Send(*card_, "80E40000023F00"), "6a82");
        for (const std::string& command : Personalisation()) EXPECT_EQ(Send(*card_, command), "9000") << command;
        // Files, keys and PINs come through the restore, but logins don't, so the tests start
        // without rights.
        card_->Restore(card_->Snapshot());
        Expect({{"00a4040c 08 d276000098c00000", "9000"}});
    }

    void Expect(std::initializer_list<std::pair<std::string, std::string>> dialogue) {
        for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(*card_, command), ToHex(Hex(answer))) << command;
    }

    /// Signs a SHA-256 DigestInfo with key 84 + `slot` and checks the signature with OpenSSL.
    void ExpectSignature(const test::OpenSslKey& key, uint8_t number) {
        const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), Bytes(32, 0x3c)});
        Expect({{"002241a4 06 8401" + ToHex(Bytes{number}) + "800102", "9000"}});
        const std::string answer = Send(*card_, "00881000" + Counted(digestInfo));
        ASSERT_EQ(answer.size(), 2 * 128 + 4U) << answer;
        EXPECT_TRUE(key.Verifies(nullptr, digestInfo, Hex(answer.substr(0, 256))));
    }

    std::unique_ptr<NativeCard> card_;
};

TEST_F(Starcos2Card, GuardsItsFilesOnceClosed) {
    // The user PIN opens writing to EF 0001 and creating files, but not deleting the master file,
    // which takes the card PIN. Creating 0003 a second time gives 6a89, as it exists by then.
    Expect({{"00a40200 02 0001", "6f08 80 0201e0 8302 0001 9000"},
            {"00a4020c 02 0001", "9000"},
            {"00b00000 04", "06000002 9000"},
            {"00d60000 01 07", "6982"},
            {"80e0030010 0003 4010 0000000000000000 0381 0010", "6982"},
            {"80f40000 0e c10c8a016e9f009e3300093203a0", "6982"},
            {"00200082 08 3132333435360000", "9000"},
            {"00d60000 01 07", "9000"},
            {"80e0030010 0003 4010 0000000000000000 0381 0010", "9000"},
            {"80e0030010 0003 4010 0000000000000000 0381 0010", "6a89"},
            {"80e40000 02 3f00", "6982"}});
}

TEST_F(Starcos2Card, CountsTheTriesOfItsPins) {
    // The status byte shows the limit in its first digit and the tries left in its second, so 33
    // turns to 32. The PIN change restores the count, as the next wrong value gives 63c2 again.
    // Once blocked, even the right PIN gets 6983. With the SO PIN given, a C2 object for key 82 at
    // offset 0000 puts in a new PIN and lifts the block.
    Expect({{"80f20082 01", "33 9000"},
            {"00200082 08 3030303030300000", "63c2"},
            {"80f20082 01", "32 9000"},
            {"00200082 06 303030303030", "6700"},
            {"80242082 10 3132333435360000 3635343332310000", "9000"},
            {"00200082 08 3030303030300000", "63c2"},
            {"00200082 08 3030303030300000", "63c1"},
            {"00200082 08 3030303030300000", "63c0"},
            {"80f20082 01", "6983"},
            {"00200082 08 3635343332310000", "6983"},
            {"80f40100 0d c20b 82 0000 3131313131310000", "6982"},
            {"00200083 08 3132333435363738", "9000"},
            {"80f40100 0d c20b 82 0000 3131313131310000", "9000"},
            {"00200082 08 3131313131310000", "9000"}});
}

TEST_F(Starcos2Card, GeneratesAKeyOfTheLengthInItsEntry) {
    Expect({{"00460085 02 0400", "6982"},
            {"00200082 08" + std::string(kUserPin), "9000"},
            {"00a4020c 02 4601", "9000"},
            {"00d6009c 12 85008c9f0f00094a808c 06010110801304 85", "9000"},
            {"00460085 02 0400", "9000"}});
    const Bytes answer = Hex(Send(*card_, "80f09c00 01 85 00"));
    // The header is 18 bytes, not 20, because the entry just written is two bytes shorter than the
    // one from the personalisation. Modulus and exponent follow low byte first and are turned
    // round below.
    ASSERT_EQ(answer.size(), 18 + 128 + 4 + 2U);
    EXPECT_EQ(ToHex(ByteView(answer).first(18)), "85008c9f0f00094a808c0601011080130485");
    const Bytes modulus(answer.rbegin() + 2 + 4, answer.rend() - 18);
    const Bytes exponent(answer.rbegin() + 2, answer.rbegin() + 2 + 4);
    ExpectSignature(test::OpenSslKey::FromRsaPublicKey(modulus, exponent), 0x85);

    // The generated key survives the restart but the login doesn't, hence 6982. Number 82 is a PIN
    // and not a key, so choosing it for signing gives 6a88.
    card_->Restore(card_->Snapshot());
    Expect({{"00a4040c 08 d276000098c00000", "9000"},
            {"002241a4 06 840185 800102", "9000"},
            {"00881000 01 00", "6982"},
            {"002241a4 06 840182 800102", "6a88"}});
}

TEST_F(Starcos2Card, SignsWithTheBodyOfAnImportedKey) {
    const auto key = test::OpenSslKey::Rsa(1024);
    const auto number = [&key](const char* name) {
        const tul::Blob value = key.Number(name);
        return Bytes(value.begin(), value.end());
    };
    const Bytes modulus = number("n");
    const Bytes reversedModulus(modulus.rbegin(), modulus.rend());
    const Bytes privateExponent = number("d");
    const Bytes exponent = number("e");
    Bytes littleExponent(exponent.rbegin(), exponent.rend());
    // The entry has four bytes for the exponent: 01 00 01 becomes 01 00 01 00.
    littleExponent.resize(4);

    // Header 20, modulus 128, exponent 4 and tail 3 make the 155 bytes of one entry, so the
    // neighbours stay untouched.
    const Bytes entry =
        Join({Hex("86008f9f0f00094a808f 080101108013040001 86"), reversedModulus, littleExponent, Hex("00 0300")});
    // The next multiple of 16 above the size, even if the size is one already: 128 gives 144, and
    // 127 gives 128.
    const auto rounded = static_cast<uint8_t>((privateExponent.size() + 16) / 16 * 16);
    const Bytes body = Join({Hex("0690 80 93"), Bytes{rounded}, Hex("0057"), reversedModulus, Bytes(16),
                             Bytes(privateExponent.rbegin(), privateExponent.rend()),
                             Bytes(privateExponent.size() % 16 == 0 ? 87 : 86)});

    Expect({{"00200082 08" + std::string(kUserPin), "9000"},
            {"00a4020c 02 4601", "9000"},
            {"00d60137" + Counted(entry), "9000"}});
    // With tag, length, key number and two bytes of offset, a part of 123 bytes makes an object of
    // 128. A body of 366 bytes goes out as 123, 123 and 120.
    for (size_t offset = 0; offset < body.size(); offset += 123) {
        const ByteView part = ByteView(body).subspan(offset, std::min<size_t>(123, body.size() - offset));
        const Bytes object = Tlv(0xC2, {Bytes{0x86}, BigEndian16(offset), part});
        EXPECT_EQ(Send(*card_, "80f40100" + Counted(object)), "9000");
    }
    ExpectSignature(key, 0x86);

    // Deciphering gives the message back without its padding.
    const tul::Blob cryptogram = key.Encrypt(Hex("0102030405"));
    // The 81 hex bytes are a padding indicator 00 and the 128 of the cryptogram; the last 00 asks
    // for the answer.
    Expect({{"002241b8 03 840186", "9000"},
            {"002a8086 81 00" + ToHex(ByteView(cryptogram.data(), cryptogram.size())) + "00", "01020304059000"}});

    const Bytes answer = Hex(Send(*card_, "80f09c00 01 86 00"));
    ASSERT_GE(answer.size(), 20 + 128U);
    EXPECT_EQ(ToHex(ByteView(answer).first(20 + 128)), ToHex(ByteView(entry).first(20 + 128)));
}

TEST(BlankStarcos2Card, TellsItsVersionAndTakesPinsOnlyWhileItsDirectoryIsOpen) {
    const auto card = MakeBlankStarcos2();
    const std::string serial = Send(*card, "80f60000 00");
    ASSERT_EQ(serial.size(), 2 * 8 + 4U);
    EXPECT_EQ(Send(*card, "80f60001 00").substr(4, 2), "23");
    EXPECT_EQ(Send(*card, std::string(kSoPinCommand) + "3132333435363738"), "6a82");

    // Five tries, in the reading of the command that sets its byte 15 and leaves byte 13 as it was.
    const std::string userPin = std::string(kUserPinCommand) + std::string(kUserPin);
    const std::vector<std::string> script = Personalisation();
    // Runs the first six commands and stops before the script's own user PIN command, because the
    // unchanged one is sent instead.
    for (size_t i = 0; i + 1 < 7; ++i) EXPECT_EQ(Send(*card, script[i]), "9000") << script[i];
    EXPECT_EQ(Send(*card, userPin), "9000");
    EXPECT_EQ(Send(*card, "80f20082 01"), "559000");
    EXPECT_EQ(Send(*card, std::string(kUserPinCommand).replace(26, 2, "34") + std::string(kUserPin)), "6a80");
    EXPECT_EQ(Send(*card, "80e00200 02 2000"), "9000");
    EXPECT_EQ(Send(*card, userPin), "6982");

    card->Restore(card->Snapshot());
    EXPECT_EQ(Send(*card, "80f60000 00"), serial);
}

TEST_F(Starcos2Card, EmptiesTheWholeCardOnlyAfterTheCardPin) {
    // The card PIN is checked in the master file, hence the SELECT. After the deletion 3f00 is
    // gone, and the creation command from the personalisation works again as on a blank card.
    Expect({{"80e40000 02 3f00", "6982"},
            {"00a4000c 02 3f00", "9000"},
            {"00202081 08" + std::string(kCardPin), "9000"},
            {"80e40000 02 3f00", "9000"},
            {"00a4000c 02 3f00", "6a82"},
            {"80e0000013 0000000000000000 00f4 0032 00000000000000", "6982"},
            {"80e0000013 2594071836492713 00f4 0032 00000000000000", "9000"}});
}

}  // namespace
}  // namespace sim::starcos
