/*
 * Personalises blank cards with the installers' command scripts and tests what the finished card
 * allows. Concatenated joins the shared pieces into kPersonalisation for the PKCS#15 layout, and
 * the last test joins them anew for the corporate one. The fixture runs the script and then
 * restarts the card, so each of its tests begins without a login. The tests cover access rules,
 * record limits, try counters, the card PIN and a key pair, whose signature OpenSSL checks.
 */
#include <gtest/gtest.h>

#include "sim/starcos/starcos3.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::starcos {
namespace {

using test::Send;

using Script = std::vector<std::string>;

// The scripts are built at program start in the order in which they stand. The pieces must
// therefore stay above kPersonalisation, or it would copy from vectors that aren't constructed
// yet.
Script Concatenated(std::initializer_list<Script> parts) {
    Script whole;
    for (const Script& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

// What the STARCOS 3.0 installers send to a blank card. The master file with its rule and the card PIN:
const Script kMasterFile = {
    "00A4000C023F00",
    "00E40000",
    "00E000001762158205144100110183020030850200118801088A0105",
    "00E200001180013F90008001C0A40795010883020007",
    "00E0000010620E82051241000901830200128A0105",
    "00E2000009087e4a0c51f9d2368b",
    "00E000001462128205044100200183020015850200158A0105",
    "00E20000159302070189022160A1038B01017B06800100890121",
    "00E0000010620E82051241000201830200168A0105",
    "00E20000020a0a",
};
// The rules of an application DF, the one for its keys, and its PINs, with 3 tries for the user PIN.
const Script kApplicationRules = {
    "00E200000C80017FA40795010883028005",
    "00E20000058001819000",
    "00E20000118001FEA407950108830280058001819000",
    "00E200000C8001FFA40795010883028005",
    "00E200001C8E0300200090008E0300240090008E03002C00A40795010883028006",
};
// One record, as the two literals join: 4A counts its 74 bytes. The entries 8F 04 each name a
// command by class, instruction and parameters: 00460000 generates, 002A8086 deciphers, and
// 102A8086 is the same with the chaining bit and has its own entry. After the five records of
// kApplicationRules this is the sixth, which a1038b0106 in a key record refers to, so the order of
// the scripts must stay.
const Script kKeyRule = {
    "00E200004A8F0400460000A407950108830280058F04002A9E9AA407950108830280058F04002A8086A40795010883028005"
    "8E03002000A407950108830280058F04102A8086A40795010883028005",
};
// E2 appends to the file created last, so the records have to follow their own E0. Both records of
// file 0016 are 0303, three tries allowed and three left, which is why an empty VERIFY answers
// 63c3 on a new card.
const Script kApplicationPins = {
    "00E0000015621382051241000902830200128A0105A1038B0105",
    "00E200000908b3197d40e2a6c85e",
    "00E200000908b3197d40e2a6c85e",
    "00E0000014621282050441002202830200158502002A8A0105",
    "00E20000158302050189022160A1038B01057B06800100890121",
    "00E20000158302060289022160A1038B01057B06800100890121",
    "00E0000010620E82051241000202830200168A0105",
    "00E20000020303",
    "00E20000020303",
    "00E0000015621382051241000901830200348A0105A1038B0105",
    "00E200000908B3197D40E2A6C85E",
    "00E000001462128205144100100183020035850200108A0105",
    "00E200001093020001890221607B06800100890121",
    "00E000001462128205144100200183020036850200048A0105",
    "00E200000405050105",
};
// Activation, and the change from the initial PINs to 123456 (user), 12345678 (SO) and 87654321 (card).
const Script kActivation = {
    "00A4030C",
    "00440000",
};
// Four commands, since literals without a comma join. Each change carries 10 hex, or 16, bytes:
// the old value and then the new. The SELECT in between goes up to the master file, where the card
// PIN 07 is kept.
const Script kNewPins = {
    "00240086103735323936303438"
    "3132333435363738",
    "00240085103735323936303438"
    "3132333435360000",
    "00A4030C",
    "0024000710"
    "3538303439360000"
    "3837363534333231",
};

// The rules of the certificate DF, and of the data and secret-key DFs.
const Script kCertificateRules = {
    "00E200000C800183A40795010883028005",
    "00E20000058001819000",
    "00E20000118001FEA407950108830280058001819000",
    "00E200000C8001FFA40795010883028005",
};
// Differs from kCertificateRules in the second record, which lacks the condition 9000. In ISO
// 7816-4 that condition means always.
const Script kDataRules = {
    "00E200000C800183A40795010883028005",
    "00E2000003800181",
    "00E20000118001FEA407950108830280058001819000",
    "00E200000C8001FFA40795010883028005",
};

std::string TokenInfo() {
    const std::string info = "3016020100040812345678abcdef01800753696d2d534333";
    // The command announces 80 hex, or 128, bytes, which are 256 digits. The information has 48,
    // so 208 zeros follow; it must never exceed 256, as the unsigned difference would wrap.
    return "00D6000080" + info + std::string(256 - info.size(), '0');
}

// For PKCS#15: DF 1F00 with its rules and PINs, the certificate, data, secret-key and key DFs, and the PKCS#15 files.
const Script kPersonalisation = Concatenated({
    kMasterFile,
    {"00E038001F621D82013883021F00840CA000000063504B43532D31358A0105A1038B0101",
     "00E0000019621782051441004B08830200308502004A8A0105A1038B0102"},
    kApplicationRules,
    kApplicationPins,
    {"00E03800196217820138830243048406D276000025018A0105A1038B0101",
     "00E0000019621782051441002005830200308502002E8A0105A1038B0102"},
    kCertificateRules,
    {"00A4030C", "00E03800196217820138830244448406D276000025028A0105A1038B0101",
     "00E0000019621782051441002005830200308502002C8A0105A1038B0102"},
    kDataRules,
    {"00A4030C", "00E038001962178201388302536B8406D276000025038A0105A1038B0101",
     "00E0000019621782051441002005830200308502002C8A0105A1038B0102"},
    kDataRules,
    {"00A4030C", "00E03800196217820138830256788406D276000025048A0105A1038B0101",
     "00E0000019621782051441004B0883020030850200948A0105A1038B0102"},
    kApplicationRules,
    kKeyRule,
    {"00E0000019621782050441005A1483020013850204008A0105A1038B0104", "00A4030C",
     "00E0000015621380020030820111830250318A0105A1038B0103",
     "00D6000030A006300404025102A106300404025103A306300404025104A406300404025105A706300404025106A806300404025101",
     "00E0000015621380020080820111830250328A0105A1038B0103", TokenInfo(),
     "00E000001962178205144100470A83025101850200A08A0105A1038B0103",
     "00E200002D302B300C0C0350494E030206C00401023003040101A1163014030203880A010202010602010002010880020085",
     "00E200002D302B300C0C06534F2D50494E0302060C3003040102A1163014030200990A010202010602010002010880020086",
     // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one command, too long for a line
     "00E2000046304430250C1C5365636F6E646172792041757468656E7469636174696F6E2050494E030206C00401023003040103A11630"
     "14030203C80A010202010402010002010C80020090",
     "00E000001962178205144100A01483025102850208008A0105A1038B0103",
     "00E000001962178205144100A01483025103850208008A0105A1038B0103",
     "00E0000019621782051441005A1483025104850200008A0105A1038B0103",
     "00E000001962178205144100FF1483025105850204008A0105A1038B0103",
     "00E0000019621782051441005A1483025106850204008A0105A1038B0103"},
    kActivation,
    {"00A4000C023F00", "00A4010C021F00"},
    kNewPins,
});

constexpr std::string_view kUserPin = "3132333435360000";
// As long as the real PIN, so it costs a try; a value of the wrong length is refused with 6700
// instead.
constexpr std::string_view kWrongPin = "3939393939390000";

class Starcos3Card : public testing::Test {
protected:
    Starcos3Card() : card_(MakeBlankStarcos3()) {
        // The script activates the card only after all files exist, because the access rules bind
        // from then on and creating would need a PIN. The initial PINs are changed last. One
        // refused command would shift everything behind it, so each must answer 9000.
        for (const std::string& command : kPersonalisation) {
            EXPECT_EQ(Send(*card_, command), "9000") << command;
        }
        Restart();
    }

    /// The card as it is after a reset, which ends every login.
    void Restart() { card_->Restore(card_->Snapshot()); }

    void Expect(std::initializer_list<std::pair<std::string, std::string>> dialogue) {
        for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(*card_, command), ToHex(Hex(answer))) << command;
    }

    std::unique_ptr<NativeCard> card_;
};

TEST_F(Starcos3Card, EnforcesItsAccessRulesOnlyOnceActivated) {
    // The a006 is what the personalisation wrote to 5031. The user PIN opens updating and
    // appending, but not deleting the master file. Record 2 gives 6a83 as just one was appended.
    Expect({{"00a4040c 0c a000000063504b43532d3135", "9000"},
            {"00a4020c 02 5031", "9000"},
            {"00b00000 02", "a006 9000"},
            {"00d60000 01 00", "6982"},
            {"00200085 08" + std::string(kUserPin), "9000"},
            {"00d60000 02 a006", "9000"},
            {"00a4020c 02 5102", "9000"},
            {"00e20000 02 3000", "9000"},
            {"00b20104 00", "3000 9000"},
            {"00b20204 00", "6a83"},
            {"00a4000c 02 3f00", "9000"},
            {"00e40000", "6982"}});

    // Rules that bind nothing yet: the blank card takes any of these commands.
    const auto blank = MakeBlankStarcos3();
    EXPECT_EQ(Send(*blank, "00e00000 10 620e 80020010 820111 83020001 8a0101"), "9000");
    EXPECT_EQ(Send(*blank, "00d60000 02 abcd"), "9000");
    EXPECT_EQ(Send(*blank, "00e40000"), "9000");
}

TEST_F(Starcos3Card, KeepsRecordsWithinTheirLimits) {
    // The first VERIFY comes in the master file, which has no PIN 85, hence 6a88. File 5102 was
    // created with records of at most A0 hex, so A1, 161 bytes, is one too many. The user PIN lets
    // its holder read the try counter but not write it.
    Expect({{"00200085 08" + std::string(kUserPin), "6a88"},
            {"00a4040c 0c a000000063504b43532d3135", "9000"},
            {"00200085 08" + std::string(kUserPin), "9000"},
            {"00a4020c 02 5102", "9000"},
            {"00e20000 a1 " + std::string(2 * 0xA1, '0'), "6700"},
            {"00a4010c 02 5678", "9000"},
            // PIN_RESET_COUNTER: two fixed records of two bytes.
            {"00a4030c", "9000"},
            {"00a4020c 02 0016", "9000"},
            {"00b20104 00", "0303 9000"},
            {"00dc0104 01 05", "6982"}});
}

TEST_F(Starcos3Card, CountsTriesAndTakesTheResettingCodeOnlyForABlockedPin) {
    const std::string resettingCode = "3735323936303438";
    const std::string soPin = "3132333435363738";
    // VERIFY without data only asks: 63c3 before the login, 9000 after it. The 10 hex bytes of 2c
    // are the resetting code and the new PIN. It takes the SO PIN first (6982), and then a PIN
    // that is really blocked (6985).
    Expect({{"00a4040c 0c a000000063504b43532d3135", "9000"},
            {"00200085", "63c3"},
            {"00200085 08" + std::string(kWrongPin), "63c2"},
            {"00200085 07 31323334353600", "6700"},
            {"00200085 08" + std::string(kUserPin), "9000"},
            {"00200085", "9000"},
            {"002c0085 10" + resettingCode + "3131313131310000", "6982"},
            {"00200086 08" + soPin, "9000"},
            {"002c0085 10" + resettingCode + "3131313131310000", "6985"}});
    // These use up the three tries. The restart then shows that the block is stored: the right PIN
    // still gets 6983. A wrong resetting code has its own counter of five, hence 63c4.
    for (int i = 0; i < 3; ++i) Send(*card_, "00200085 08" + std::string(kWrongPin));
    Restart();
    Expect({{"00a4040c 0c a000000063504b43532d3135", "9000"},
            {"00200085 08" + std::string(kUserPin), "6983"},
            {"00200086 08" + soPin, "9000"},
            {"002c0085 10 3030303030303030 3131313131310000", "63c4"},
            {"002c0085 10" + resettingCode + "3131313131310000", "9000"},
            {"00200085 08 3131313131310000", "9000"}});
}

TEST_F(Starcos3Card, TakesTheCardPinInEitherFormBeforeItEmptiesTheMasterFile) {
    // The count starts at ten, from the 0a0a in kMasterFile. The value is a PIN block: a 2, the
    // number of digits, the digits, then f as filler. 28 87654321 fits the eight digits of the
    // PIN, while 26 announces six and costs a try.
    Expect({{"00200007", "63ca"},
            {"00200007 08 2687654321ffffff", "63c9"},
            {"00200007 08 28876543 21ffffff", "9000"},
            {"00e40000", "9000"},
            {"00a4040c 0c a000000063504b43532d3135", "6a82"}});
    // With the master file emptied, creating works without a PIN again.
    Expect({{"00e00000 10 620e 80020010 820111 83020001 8a0101", "9000"}});
}

/// What the host does to make a key pair in DF 5678: the two key files, their EF_KEYD record, MSE and GENERATE.
TEST_F(Starcos3Card, GeneratesAKeyThatDeciphersTheBlockItIsGiven) {
    // The record ties files 0f01 and 0e01 to key 01 and lists its uses. The later MSE commands
    // pick from that list: 41 under b6 to generate, 1130 under b8 to decipher.
    const std::string keyRecord =
        "940601000f010e01 d008818200808400 9200 8a01ff a1038b0106 "
        "7b15800100b603890141b6058903132310b80489021130";
    // Creating key files needs the user PIN. The exponent 010001 is written into the private key
    // file before generating, and the record in file 0013 has to exist before MSE can name the
    // key. The last SELECT leaves the public key file current for the read below.
    Expect({{"00a4040c 06 d27600002504", "9000"},
            {"00e00000 15 62138002009082011183020e018a0105a1038b0103", "6982"},
            {"00200085 08" + std::string(kUserPin), "9000"},
            {"00e00000 15 62138002009082011183020e018a0105a1038b0103", "9000"},
            {"00e00000 19 621782051441 00bd06 83020f01 85020160 8a0105 a1038b0104", "9000"},
            {"00e20000 01 92", "9000"},
            {"00e20000 01 93", "9000"},
            {"00e20000 01 94", "9000"},
            {"00e20000 01 95", "9000"},
            {"00e20000 01 96", "9000"},
            {"00e20000 06 978103010001", "9000"},
            {"00a4020c 02 0013", "9000"},
            {"00e20000 31" + keyRecord, "9000"},
            {"002241b6 08 8403800100 890141", "9000"},
            {"00460000", "9000"},
            {"00a4020c 02 0e01", "9000"}});

    const Bytes publicKey = Hex(Send(*card_, "00b00000 00"));
    Cursor in(publicKey);
    in.Expect(Hex("8182"));
    const Bytes modulus = in.Take(in.U16());
    in.Expect(Hex("8282"));
    const Bytes exponent = in.Take(in.U16());
    ASSERT_EQ(modulus.size(), 128U);
    const auto openSsl = test::OpenSslKey::FromRsaPublicKey(modulus, exponent);

    // A DigestInfo for SHA-256, padded for a signature; it goes out in two links of a chain.
    const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), Bytes(32, 0x5a)});
    // The first 00 is the padding indicator of the command. The block proper has 128 bytes: 00 01,
    // 74 of ff, 00 and the 51 of the DigestInfo. Deciphering it applies the private key, which is
    // the same operation as signing.
    const Bytes block = Join({Hex("000001"), Bytes(128 - 3 - digestInfo.size(), 0xff), Hex("00"), digestInfo});
    Expect({{"002241b8 09 8403800100 89021130", "9000"}});
    // Class 10 says that more follows. The 129 bytes go as 64 and 65, and the result comes with
    // the second.
    EXPECT_EQ(Send(*card_, "102a8086 40" + ToHex(ByteView(block).first(0x40))), "9000");
    const std::string answer = Send(*card_, "002a8086 41" + ToHex(ByteView(block).subspan(0x40)) + "00");
    ASSERT_EQ(answer.size(), 2 * 128 + 4U);
    EXPECT_EQ(answer.substr(256), "9000");
    const Bytes signature = Hex(answer.substr(0, 256));
    EXPECT_TRUE(openSsl.Verifies(nullptr, digestInfo, signature));

    Restart();
    // Choosing the key needs no login, using it does. No key 02 was described, so choosing that
    // one already fails.
    Expect({{"00a4040c 06 d27600002504", "9000"},
            {"002241b8 09 8403800100 89021130", "9000"},
            {"002a8086 81" + ToHex(block) + "00", "6982"},
            {"002241b8 09 8403800200 89021130", "6a88"}});
}

/// The corporate profile: application 2000 with its keys in the DF itself, the profile directory 0001 and the token
/// information 3002.
TEST(BlankStarcos3Card, TakesTheCorporateProfile) {
    const auto card = MakeBlankStarcos3();
    // The key rule again comes right behind the application rules, to be the sixth record. EF 0001
    // has 01E0, 480, bytes and is filled in two halves of F0 hex. The user and SO PINs are changed
    // in application 2000 and the card PIN after going up again.
    const Script script = Concatenated({
        kMasterFile,
        {"00E038001B6219820138830220008408D276000098C000008A0105A1038B0101",
         "00E0000019621782051441004B0883020030850200948A0105A1038B0102"},
        kApplicationRules,
        kKeyRule,
        kApplicationPins,
        {"00E00000186216800201E0820111830200018801088A0105A1038B0103", "00d60000F0 06003002" + std::string(472, '0'),
         "00d600f0F0" + std::string(480, '0'), "00E0000018621680020040820111830230028801108A0105A1038B0103",
         "00d60000 10" + std::string(32, '1'), "00E0000019621782050441005A1483020013850204008A0105A1038B0104",
         "00A4030C", "00440000", "00A4010C022000", "0024008510 3735323936303438 3132333435360000",
         "0024008610 3735323936303438 3132333435363738", "00A4030C", "0024000710 3538303439360000 3837363534333231"},
    });
    for (const std::string& command : script) EXPECT_EQ(Send(*card, command), "9000") << command;
    card->Reset();

    // The card's data end with its serial number; SELECT by name tells the free memory in tag 85.
    auto& application = dynamic_cast<Starcos3&>(card->App());
    const std::string data = Send(*card, "00cadf20 00");
    // The length 0c covers the four bytes 47905130 and a serial number of eight.
    EXPECT_EQ(data, "9f6a0c47905130" + ToHex(application.SerialNumber()) + "9000");
    const std::string selected = Send(*card, "00a40404 08 d276000098c00000 00");
    ASSERT_TRUE(selected.ends_with("9000")) << selected;
    const TlvList control(TlvList(Hex(selected.substr(0, selected.size() - 4))).Get(0x62));
    EXPECT_EQ(control.Get(0x84), Hex("d276000098c00000"));
    // Nothing may be written between the SELECT and this line, or the two values could differ.
    EXPECT_EQ(Cursor(control.Get(0x85)).U16(), application.Files().FreeMemory());

    for (const auto& [command, answer] :
         std::initializer_list<std::pair<std::string, std::string>>{{"00a4020c 02 0001", "9000"},
                                                                    {"00b00000 04", "06003002 9000"},
                                                                    {"00d60000 01 00", "6982"},
                                                                    {"00200085 08 3132333435360000", "9000"},
                                                                    {"00d60000 01 06", "9000"},
                                                                    {"00cadf21 00", "6a88"}}) {
        EXPECT_EQ(Send(*card, command), ToHex(Hex(answer))) << command;
    }
}

}  // namespace
}  // namespace sim::starcos
