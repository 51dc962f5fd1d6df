/*
 * Runs the StarCOS 3.0 and StarCOS SPK 2.x drivers against a simulated card and checks both what
 * ends up on the card and which commands it was sent. A test builds a StarcosRig from a named card
 * and takes its driver from Reconnect, which also stands for a reset: presented PINs and values
 * kept in the driver are gone afterwards. The card records its commands as lower-case hex until
 * ForgetCommands, and InjectOn replaces its answer to commands that begin with a given hex prefix,
 * once unless a count is given. Signatures, certificates and encryption are checked with OpenSSL.
 * CardErrorOf yields message, place and status word in one string, so these texts are part of what
 * is tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/encoding/info_records.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/pkcs15/model/token_info.h"
#include "sim/core/fault.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::Padded;
using test::StarcosRig;
using testing::HasSubstr;

// The same 12 bytes appear in lower case in the expected command strings, behind their length 0c.
constexpr auto kPkcs15Aid = "A000000063504B43532D3135";
constexpr auto kZrAid = "D276000098C00000";

// The fixed DER head is 19 bytes long. Its outer length 31 hex counts 49 bytes, and its last two
// bytes, 0420, announce the 32 of the digest, so the result has 51 bytes.
Blob Sha256DigestInfo(ByteView data) {
    Blob digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return hex2blob("3031300d060960864801650304020105000420") + digest;
}

/// The block of PKCS #1 v1.5 type 1 of that length.
Blob Pkcs1Block(size_t size, const Blob& digestInfo) {
    // For a 256-byte block and a 51-byte DigestInfo the resize goes to 204, which leaves 202 bytes
    // of ff behind 0001; the 00 and the DigestInfo fill the rest. The size must exceed that of the
    // DigestInfo by more than the three fixed bytes, or the subtraction goes wrong.
    Blob block{0x00, 0x01};
    block.resize(size - digestInfo.size() - 1, 0xFF);
    block.push_back(0x00);
    return block + digestInfo;
}

// Expects the two integers of an RSAPublicKey in their order, the modulus first and the exponent
// second.
test::OpenSslKey KeyOf(const Blob& sequence) {
    const BERCoder key = BERCoder::Decode(sequence);
    return test::OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue());
}

// StarCOS 3.0

TEST(StarCOS30, InstallsPkcs15AndIsRecognisedWithItsPinsAfterAReset) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    // The PINs are given in the order card PIN, SO PIN, user PIN. The 5 is the number of tries of
    // the user PIN, reference 85; the SO PIN, reference 86, has 3, as the counters below show.
    os->Install_PKCS15(hex2blob("0102030405060708"), Blob("87654321"), Blob("12345678"), Blob("123456"), "Mine", 5);

    // A new driver after a reset has to recognise the profile from the card's files alone, not
    // from anything the installing object remembers.
    os = rig.Reconnect<StarCOS30>();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetName(), "STARCOS 3.0");
    EXPECT_EQ(os->GetSupportedProfileTypes(), (std::vector{TokenProfileType::Corporate, TokenProfileType::PKCS15}));
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    // A card that answers every block with success and the installer's ODF, as of a file without end, is another.
    const Blob odf = os->ReadBinary(0x5031);
    rig.card.InjectOn("00b0", sim::fault::Reply(sim::Join({sim::Bytes(odf.begin(), odf.end()), sim::Hex("9000")})),
                      sim::Card::kForever);
    rig.card.ForgetCommands();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15AET);
    // Two reads and no more: the detection must stop after the second block, since this file would
    // go on answering with success for as long as it is read.
    EXPECT_EQ(rig.card.CountCommands("00b0"), 2u);
    rig.card.ClearFaults();

    os->SelectApp(hex2blob(kPkcs15Aid));
    EXPECT_EQ(os->GetPinRetryCounter(0x85), 5);
    EXPECT_EQ(os->GetPinRetryCounter(0x86), 3);

    // The TokenInfo holds what was given, as PKCS#15 reads it.
    const Blob tokenInfo = os->ReadBinary(0x5032);
    ASSERT_EQ(tokenInfo.size(), 128u);
    // The content is 16 hex = 22 bytes: version 3, serial number 10, label 6 and flags 3. With tag
    // and length that makes 24, so the 25th byte compared here is the first of the zero filling up
    // to 128.
    EXPECT_EQ(blob2hex(tokenInfo.slice(0, 25)),
              "3016020100040801020304050607088004"
              "4d696e65"
              "030100"
              "00");
    PKCS15TokenInfo info;
    info.Import(tokenInfo);
    EXPECT_EQ(info.serialNumber, hex2blob("0102030405060708"));
    EXPECT_EQ(info.label, Blob("Mine"));

    ISCardAccess& card = os->GetCardAccess();
    // Each wrong value costs one try, and the low digit of 63Cx tells what is left: 4 of 5 for the
    // user PIN, 2 of 3 for the SO PIN. The card PIN is offered as the SO PIN here, which shows
    // that the two were not swapped at installation.
    EXPECT_EQ(card.SendAPDU(hex2blob("00200085"), Padded("654321")), 0x63C4);
    EXPECT_EQ(card.SendAPDU(hex2blob("00200085"), Padded("123456")), sw::Ok);
    EXPECT_EQ(card.SendAPDU(hex2blob("00200086"), Padded("87654321")), 0x63C2);
    EXPECT_EQ(card.SendAPDU(hex2blob("00200086"), Padded("12345678")), sw::Ok);
    // Once presented, the PIN no longer tells its tries.
    EXPECT_EQ(os->GetPinRetryCounter(0x85), -1);
    EXPECT_EQ(os->GetPinRetryCounter(0x86), -1);

    // Files that the token makes in the application: public ones are read without a PIN after a reset.
    os->CreateEF(0x4711, 16, false);
    os->UpdateBinary(0x4711, Blob("sixteen bytes!!!"), 0);
    os = rig.Reconnect<StarCOS30>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    // A right PIN gives back as many tries as its counter record holds in its first byte.
    EXPECT_EQ(os->GetPinRetryCounter(0x85), 5);
    EXPECT_EQ(os->GetPinRetryCounter(0x86), 3);
    EXPECT_EQ(os->ReadBinary(0x4711), Blob("sixteen bytes!!!"));
    // No PIN has been presented since the reset, so the file that could just be read cannot be
    // deleted.
    EXPECT_THAT(CardErrorOf([&] { os->DeleteEF(0x4711); }), HasSubstr("Delete Key failure"));
}

TEST(StarCOS30, InstallsTheZrProfileWithItsDirectoryAndTokenInfo) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_zrProfile(Blob("SER-1"), Blob("87654321"), Blob("12345678"), Blob("123456"), "", 3);

    os = rig.Reconnect<StarCOS30>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
    os->SelectApp(hex2blob(kZrAid));
    const Blob directory = os->ReadBinary(0x0001);
    // After the first six bytes the rest of the directory, 480 - 6 = 474 bytes, must be zero; a
    // freshly installed profile has no entries yet.
    ASSERT_EQ(directory.size(), 480u);
    EXPECT_EQ(directory.slice(0, 6), hex2blob("060030020000"));
    EXPECT_EQ(directory.slice(6), Blob(474, 0x00));

    const TokenInfoRecord info(os->ReadBinary(0x3002));
    // The label was given as an empty string, and the installer puts the profile's own in its
    // place. The serial number is stored as given.
    EXPECT_EQ(info.label, "STARCOS 3.0 corporate profile");
    EXPECT_EQ(info.serialNumber, "SER-1");
    EXPECT_EQ(info.userPinMaxLength, 8);
    EXPECT_EQ(info.userPinMinLength, 6);

    ISCardAccess& card = os->GetCardAccess();
    EXPECT_EQ(card.SendAPDU(hex2blob("00200085"), Padded("123456")), sw::Ok);
    EXPECT_EQ(card.SendAPDU(hex2blob("00200086"), Padded("12345678")), sw::Ok);
}

// Compares the creating commands as whole strings, with no demand on their order or on what else
// is sent. In the first one, 19 hex = 25 bytes follow; 82 describes records of up to 47 hex = 71
// bytes, ten of them; 83 names the file 5101; 85 gives it a0 hex = 160 bytes; and 8b01 ends with
// the number of its access rule, 03. A changed size or rule in the installer shows up as one
// missing string.
TEST(StarCOS30, CreatesTheFilesOfBothProfilesWithTheirIdsRecordsRoomAndRules) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    rig.card.ForgetCommands();
    os->Install_PKCS15(hex2blob("0102030405060708"), Blob("87654321"), Blob("12345678"), Blob("123456"), "Mine", 5);
    // The directories, readable by everyone (rule 03): AODF, PrKDF, PuKDF, SKDF, CDF and DODF; the ODF that names
    // them by their tags; the application DF and its four sub-DFs; EF_KEYD under rule 04 and the key DF's EF_RULE.
    EXPECT_THAT(rig.card.Commands(),
                testing::IsSupersetOf({
                    "00e000001962178205144100470a83025101850200a08a0105a1038b0103",
                    "00e000001962178205144100a01483025102850208008a0105a1038b0103",
                    "00e000001962178205144100a01483025103850208008a0105a1038b0103",
                    "00e0000019621782051441005a1483025104850200008a0105a1038b0103",
                    "00e000001962178205144100ff1483025105850204008a0105a1038b0103",
                    "00e0000019621782051441005a1483025106850204008a0105a1038b0103",
                    "00d6000030a006300404025102a106300404025103a306300404025104a406300404025105a706300404025106"
                    "a806300404025101",
                    "00e038001f621d82013883021f00840ca000000063504b43532d31358a0105a1038b0101",
                    "00e03800196217820138830243048406d276000025018a0105a1038b0101",
                    "00e03800196217820138830244448406d276000025028a0105a1038b0101",
                    "00e038001962178201388302536b8406d276000025038a0105a1038b0101",
                    "00e03800196217820138830256788406d276000025048a0105a1038b0101",
                    "00e0000019621782050441005a1483020013850204008a0105a1038b0104",
                    "00e0000019621782051441004b0883020030850200a08a0105a1038b0102",
                    // Its seventh rule, that of the private-key EFs: every mode but reading after the user PIN.
                    "00e200000c80017ea40795010883028005",
                    // The MF's EF_RULE with its short identifier 08, the card PIN 0012, its description 0015 and its
                    // reset counter 0016, under no rule of EF_RULE.
                    "00e000001762158205144100110183020030850200118801088a0105",
                    "00e0000010620e82051241000901830200128a0105",
                    "00e000001462128205044100200183020015850200158a0105",
                    "00e0000010620e82051241000201830200168a0105",
                    // The application's two local PINs and its resetting code under rule 05, their descriptions,
                    // reset counters, EF_RCD and EF_RCZ.
                    "00e0000015621382051241000902830200128a0105a1038b0105",
                    "00e0000014621282050441002202830200158502002a8a0105",
                    "00e0000010620e82051241000202830200168a0105",
                    "00e0000015621382051241000901830200348a0105a1038b0105",
                    "00e000001462128205144100100183020035850200108a0105",
                    "00e000001462128205144100200183020036850200048a0105",
                    // The reset counters of the user PIN, with the tries given, and of the SO PIN, with three.
                    "00e20000020505",
                    "00e20000020303",
                    // The third PIN object of the AODF, the secondary authentication PIN 90.
                    "00e2000046304430250c1c5365636f6e646172792041757468656e7469636174696f6e2050494e030206c004010230"
                    "03040103a1163014030203c80a010202010402010002010c80020090",
                }));
    // The TokenInfo goes out in one block, padded to the 128 bytes of its file.
    EXPECT_EQ(rig.card.CountCommands("00d60000803016"), 1u);

    // The second profile goes onto a blank card of its own, so that no command of the first
    // installation can satisfy the list below.
    StarcosRig zr("starcos3-blank");
    os = zr.Reconnect<StarCOS30>();
    zr.card.ForgetCommands();
    os->Install_zrProfile(Blob("SER-1"), Blob("87654321"), Blob("12345678"), Blob("123456"), "", 3);
    EXPECT_THAT(zr.card.Commands(), testing::IsSupersetOf({
                                        "00e038001b6219820138830220008408d276000098c000008a0105a1038b0101",
                                        "00e0000019621782050441005a1483020013850204008a0105a1038b0104",
                                        "00e0000019621782051441004b0883020030850200a08a0105a1038b0102",
                                        "00e200000c80017ea40795010883028005",
                                        // The directory 0001 and the token information 3002, with their short
                                        // identifiers 08 and 10.
                                        "00e00000186216800201e0820111830200018801088a0105a1038b0103",
                                        "00e0000018621680020040820111830230028801108a0105a1038b0103",
                                    }));
}

TEST(StarCOS30, MakesAKeyPairsFilesAndLooksForAFreeDescriptionInTwentyRecords) {
    // A 1024-bit pair: the public-key EF under rule 03, the private-key EF of six records of BD bytes under the rule
    // given.
    const starcos30::KeyFileCommands files = starcos30::KeyFileCreation(0x0E05, 0x0F05, 128, 0x04, "here");
    // Tag 80 gives the public-key EF 90 hex = 144 bytes, 16 more than the 128 of the modulus. In
    // the private-key EF, 00bd06 stands for six records of 189 bytes and 85 for a room of 0160 hex
    // = 352 bytes; the rule 04 is the one passed in.
    EXPECT_EQ(blob2hex(files.publicKey), "00e000001562138002009082011183020e058a0105a1038b0103");
    EXPECT_EQ(blob2hex(files.privateKey), "00eb0a723fd05cbf35f2f276ef7688f3a13544258f842a3c7796b245530e");

    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_PKCS15(hex2blob("0102030405060708"), Blob("87654321"), Blob("12345678"), Blob("123456"), "Mine", 5);
    os = rig.Reconnect<StarCOS30>();
    // The key descriptions lie in EF 0013 of this sub-DF, created with room for 14 hex = 20
    // records. The user PIN is presented before records are appended there.
    os->SelectApp(hex2blob("D27600002504"));
    ISCardAccess& card = os->GetCardAccess();
    ASSERT_EQ(card.SendAPDU(hex2blob("00200085"), Padded("123456")), sw::Ok);
    ASSERT_EQ(card.SendAPDU("00A4020C020013"), sw::Ok);
    // Ten records of pairs in use, then a free one.
    const std::string description =
        "D00881820100840092008A01FFA1038B01067B15800100B603890141B6058903132310B80489021130";
    for (int i = 1; i <= 10; ++i) {
        // Behind 9406 stand the key number, 00, the identifier of the private-key EF (0f and the
        // number) and that of the public-key EF (0e and the number). A free record has
        // ff00ffffffff there instead.
        const Blob record = hex2blob("9406") + Blob{static_cast<uint8_t>(i), 0x00, 0x0F,
                                                    static_cast<uint8_t>(i), 0x0E, static_cast<uint8_t>(i)} +
                            hex2blob(description);
        ASSERT_EQ(card.SendAPDU(hex2blob("00E20000"), record), sw::Ok);
    }
    ASSERT_EQ(card.SendAPDU(hex2blob("00E20000"), hex2blob("9406FF00FFFFFFFF" + description)), sw::Ok);

    // The four strings are the places that errors of the single steps would name. The free record
    // is the eleventh, so it is overwritten and its number returned; key 20 then reads 20 00 0f20
    // 0e20.
    const uint8_t number = starcos30::DescribeKey(card, {.number = 0x20, .modulusBytes = 128},
                                                  {.select = "s", .append = "a", .read = "r", .update = "u"});
    EXPECT_EQ(number, 11);
    EXPECT_EQ(blob2hex(os->ReadRecord(11).slice(0, 8)), "940620000f200e20");
    EXPECT_NE(card.SendAPDU("00B20C0400"), sw::Ok);  // no record was appended

    // With every record in use, a free one is appended: its environments allow generation (41) and signing in the
    // DST, deciphering (11 30) in the CT, which MSE SET names for generation and for the private key.
    rig.card.ForgetCommands();
    // The record number does not matter here; what counts is the APPEND RECORD that has to appear,
    // as the free record was taken by the call before.
    static_cast<void>(starcos30::DescribeKey(card, {.number = 0x21, .modulusBytes = 128},
                                             {.select = "s", .append = "a", .read = "r", .update = "u"}));
    EXPECT_THAT(rig.card.Commands(),
                testing::Contains("00e20000319406ff00ffffffffd00881820100840092008a01ffa1038b01067b15800100b6038901"
                                  "41b6058903132310b80489021130"));
    // The card is made to accept the two MSE SET commands and the generation, so the test can look
    // at the bytes without key files behind them. The 8901 41 and 8902 1130 sent must be those of
    // the environments in the description.
    rig.card.InjectOn("0022", sim::fault::Status(sw::Ok), 2);
    rig.card.InjectOn("0046", sim::fault::Status(sw::Ok));
    rig.card.ForgetCommands();
    starcos30::GenerateInKeyFiles(card, 0x04, "here");
    starcos30::SetPrivateKeyEnvironment(card, 0x04, "here");
    EXPECT_THAT(rig.card.Commands(),
                testing::ElementsAre("002241b6088403800400890141", "00460000", "002241b809840380040089021130"));
}

TEST(StarCOS30, RefusesBadInstallationValuesBeforeAnyCommand) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    rig.card.ForgetCommands();
    const Blob serial = hex2blob("01");
    // The lengths tried lie just outside the range, five and nine characters, and the tries are 0
    // and 16. The low half byte of 63Cx can count no further than 15.
    const struct {
        Blob cardPin, soPin, userPin;
        uint16_t tries;
        std::string error;
    } cases[] = {
        {Blob("12345"), Blob("12345678"), Blob("123456"), 3, "wrong pin length (card pin)"},
        {Blob("123456789"), Blob("12345678"), Blob("123456"), 3, "wrong pin length (card pin)"},
        {Blob("123456"), Blob("12345"), Blob("123456"), 3, "wrong pin length (so pin)"},
        {Blob("123456"), Blob("12345678"), Blob("123456789"), 3, "wrong pin length (user pin)"},
        {Blob("123456"), Blob("12345678"), Blob("123456"), 0, "bad retry counter"},
        {Blob("123456"), Blob("12345678"), Blob("123456"), 16, "bad retry counter"},
    };
    for (const auto& c : cases) {
        // Both installers check the same values but name their own place in the error. The status
        // is 0 because no card answer is behind it.
        EXPECT_EQ(CardErrorOf([&] { os->Install_PKCS15(serial, c.cardPin, c.soPin, c.userPin, "x", c.tries); }),
                  c.error + ", StarCOS30::Install_PKCS15, 0");
        EXPECT_EQ(CardErrorOf([&] { os->Install_zrProfile(serial, c.cardPin, c.soPin, c.userPin, "x", c.tries); }),
                  c.error + ", StarCOS30::Install_zrProfile, 0");
    }
    // The list is looked at after all the cases, so a single command sent by any of the refused
    // installations fails the test.
    EXPECT_TRUE(rig.card.Commands().empty());
}

TEST(StarCOS30, ErasesOnlyWithTheCardPin) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_PKCS15(hex2blob("01"), Blob("87654321"), Blob("12345678"), Blob("123456"), "x", 3);

    os = rig.Reconnect<StarCOS30>();
    // 63c9 means nine tries left after one miss, so the card PIN starts with ten.
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("11111111")); }),
              "VERIFY CARD_PIN, StarCOS30::Write_zrProfile, 63c9");
    os = rig.Reconnect<StarCOS30>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    EXPECT_EQ(os->GetPinRetryCounter(0x07), 9);

    // Once the card PIN has been presented, its empty VERIFY answers 9000: the erase still checks the value given.
    ISCardAccess& card = os->GetCardAccess();
    // The card PIN 07 belongs to the MF, which therefore has to be selected before the VERIFY is
    // sent by hand.
    ASSERT_EQ(card.SendAPDU(hex2blob("00A4000C023F00")), sw::Ok);
    ASSERT_EQ(card.SendAPDU(hex2blob("00200007"), Padded("87654321")), sw::Ok);
    // The right PIN has just restored the counter to ten, so the wrong one again leaves nine. Had
    // the erase relied on the PIN already presented, the profile would be gone.
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("11111111")); }),
              "VERIFY CARD_PIN, StarCOS30::Write_zrProfile, 63c9");
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    ASSERT_EQ(card.SendAPDU(hex2blob("00A4000C023F00")), sw::Ok);
    ASSERT_EQ(card.SendAPDU(hex2blob("00200007"), Padded("87654321")), sw::Ok);
    os->Erase_Profile(Blob("87654321"));
    os = rig.Reconnect<StarCOS30>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    // An emptied card takes a new profile.
    os->Install_zrProfile(hex2blob("01"), Blob("87654321"), Blob("12345678"), Blob("123456"), "again", 3);
    os = rig.Reconnect<StarCOS30>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
}

TEST(StarCOS30, SignsWithTheWholeBlockInAChainThatOpenSslVerifies) {
    StarcosRig rig("starcos3-aet");
    auto os = rig.Reconnect<StarCOS30>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15AET);
    EXPECT_EQ(os->GetSerialNumber().size(), 8u);
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob("x")); }), "function not supported., StarCOS30::AgreeKey, 0");

    os->SelectApp(hex2blob(kPkcs15Aid));
    // The certificate in EF 0B01 supplies the public half of the card's key, both to verify its
    // signature and to encrypt for it.
    const auto certificate = test::OpenSslKey::FromCertificate(os->ReadBinary(0x0B01));
    ISCardAccess& card = os->GetCardAccess();
    // Key 81 is set in the template B8, for deciphering: this driver signs by sending the padded
    // block through the decipher command, which is also why the refusal before the PIN reads
    // "decrypt failed".
    ASSERT_EQ(card.SendAPDU(hex2blob("002241B8"), hex2blob("840181")), sw::Ok);

    const Blob message("signed by the card");
    const Blob block = Pkcs1Block(256, Sha256DigestInfo(message));
    EXPECT_THAT(CardErrorOf([&] { os->ComputeDigitalSignature(block); }), HasSubstr("decrypt failed"));
    ASSERT_EQ(card.SendAPDU(hex2blob("00200081"), Padded("123456")), sw::Ok);
    rig.card.ForgetCommands();
    const Blob signature = os->ComputeDigitalSignature(block);
    EXPECT_TRUE(certificate.Verifies("SHA256", message, signature));
    // With the leading indicator 00, the 256-byte block makes 257 bytes, one short APDU too few:
    // fa hex = 250 bytes go first with the chaining bit 10 in the class, and the other 7 follow in
    // a command without it.
    ASSERT_EQ(rig.card.Commands().size(), 2u);
    EXPECT_TRUE(rig.card.Commands()[0].starts_with("102a8086fa0000"));
    EXPECT_TRUE(rig.card.Commands()[1].starts_with("002a808607"));

    // A cryptogram for the key comes back as the padded block.
    const Blob secret("a secret");
    const Blob plain = os->Decipher(certificate.Encrypt(secret));
    // The block returned still has its padding in front, so the secret is compared with the end of
    // it.
    EXPECT_EQ(plain.slice(plain.size() - secret.size()), secret);
}

TEST(StarCOS30, TakesTheSerialNumberFromTheEndOfTheChipDataAndKeepsOnlyAFoundOne) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    const struct {
        const char* answer;
        const char* serial;
    } cases[] = {
        {"9f6a0c"
         "a1a2a3a4"
         "0102030405060708",
         "0102030405060708"},
        // Too short, another tag, or a value of no more than 7 bytes: no serial number.
        {"9f6a08"
         "0102030405060708",
         ""},
        {"9f6b0c"
         "a1a2a3a4"
         "0102030405060708",
         ""},
        {"9f6a07"
         "01020304050607"
         "a1a2",
         ""},
    };
    for (const auto& c : cases) {
        // The injected answer is used up by the first question. If the driver asks again, the
        // simulated card gives its own 8-byte number, which tells a kept value from a fresh one.
        rig.card.InjectOn("00cadf20", sim::fault::Reply(sim::Join({sim::Hex(c.answer), sim::Hex("9000")})));
        rig.card.ForgetCommands();
        EXPECT_EQ(blob2hex(os->GetSerialNumber()), c.serial) << c.answer;
        // Only a serial number that was found is kept; else the card is asked again, and gives its own.
        const Blob again = os->GetSerialNumber();
        EXPECT_EQ(rig.card.CountCommands("00cadf20"), *c.serial ? 1u : 2u) << c.answer;
        EXPECT_EQ(again.size(), 8u) << c.answer;
        if (*c.serial) {
            EXPECT_EQ(blob2hex(again), c.serial);
        }
        // A serial number once found stays in the driver object, so the next row needs a new one.
        os = rig.Reconnect<StarCOS30>();
    }
}

TEST(StarCOS30, FindsTheFreeMemoryInTheControlParametersOfTheApplicationOrElseOfTheMasterFile) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    const auto answer = [](std::string_view hex) {
        return sim::fault::Reply(sim::Join({sim::Hex(hex), sim::Hex("9000")}));
    };
    const std::string kMasterFile = "00a40004023f00";
    const std::string kApplication = "00a404040ca000000063504b43532d3135";

    // The application's 85 says 0100 hex = 256 and the MF's 01f4 hex = 500. Different numbers show
    // which of the two was taken, and here the application comes first.
    rig.card.InjectOn(kApplication, answer("6f0b8302 1f00 85020100 8a0105"));
    rig.card.InjectOn(kMasterFile, answer("6f0b8302 3f00 850201f4 8a0105"));
    EXPECT_EQ(os->GetFreeMemory(), 256);
    // The answer for the MF may not have been used, and a leftover would be served to the next
    // case.
    rig.card.ClearFaults();

    rig.card.InjectOn(kApplication, sim::fault::Status(0x6A82));
    rig.card.InjectOn(kMasterFile, answer("6f0b8302 3f00 850201f4 8a0105"));
    EXPECT_EQ(os->GetFreeMemory(), 500);
    rig.card.ClearFaults();

    // Both selections succeed but neither answer has a tag 85: that counts as no room, whereas two
    // refused selections, as in the case after this, are an error with the card's status.
    rig.card.InjectOn(kApplication, answer("6f078302 1f00 8a0105"));
    rig.card.InjectOn(kMasterFile, answer("6f078302 3f00 8a0105"));
    EXPECT_EQ(os->GetFreeMemory(), 0);
    rig.card.ClearFaults();

    rig.card.InjectOn(kApplication, sim::fault::Status(0x6A82));
    rig.card.InjectOn(kMasterFile, sim::fault::Status(0x6A82));
    EXPECT_EQ(CardErrorOf([&] { os->GetFreeMemory(); }), "get free memory failed, StarCOS30::GetFreeMemory, 6a82");
    rig.card.ClearFaults();

    // A card that fails the application's selection has not said that the MF's room is the one to count.
    for (const auto& [name, fault] : test::CardFaults()) {
        rig.card.InjectOn(kApplication, fault);
        rig.card.InjectOn(kMasterFile, answer("6f0b8302 3f00 850201f4 8a0105"));
        EXPECT_EQ(test::DeviceFailureOf([&] { os->GetFreeMemory(); }), "device failure") << name;
        rig.card.ClearFaults();
    }
}

// A card that refuses the first question of the detection, whether its MF is being made, holds no profile; one that
// fails it (65xx, 6Fxx), or goes, may hold one.
TEST(StarCOS30, TellsACardThatFailsTheFirstQuestionOfItsDetection) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_PKCS15(hex2blob("0102030405060708"), Blob("87654321"), Blob("12345678"), Blob("123456"), "Mine", 5);
    os = rig.Reconnect<StarCOS30>();
    // The empty prefix matches whatever command comes first, so the test does not depend on how
    // the detection begins.
    rig.card.InjectOn("", sim::fault::Status(0x6A82));
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    for (const auto& [name, fault] : test::CardFaults()) {
        // The detection starts over with a new driver for each fault, so nothing found in an
        // earlier round can answer for the card.
        os = rig.Reconnect<StarCOS30>();
        rig.card.InjectOn("", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { os->GetTokenProfileType(); }), "device failure") << name;
    }
}

TEST(StarCOS30, CountsThePinTriesFromTheAnswerToAnEmptyVerify) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    // The low half byte of 63Cx is the count, so 63CF gives 15 and 63C0 gives 0. A blocked PIN
    // (6983) also counts as 0, while -1 means that the number is not known: after 9000 the PIN is
    // already presented, and 6A88 says that there is no such reference.
    const struct {
        uint16_t status;
        int32_t tries;
    } cases[] = {{0x63C3, 3}, {0x63CF, 15}, {0x63C0, 0}, {0x6983, 0}, {0x9000, -1}, {0x6A88, -1}};
    for (const auto& c : cases) {
        rig.card.InjectOn("00200085", sim::fault::Status(c.status));
        EXPECT_EQ(os->GetPinRetryCounter(0x85), c.tries) << std::hex << c.status;
    }
}

TEST(StarCOS30, DeletesAnEFOfTheCurrentDFOrOfAChildDFNamedInFront) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_PKCS15(hex2blob("01"), Blob("87654321"), Blob("12345678"), Blob("123456"), "x", 3);
    os = rig.Reconnect<StarCOS30>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    ASSERT_EQ(os->GetCardAccess().SendAPDU(hex2blob("00200085"), Padded("123456")), sw::Ok);
    os->SelectFile(SelectType::DF, 0x4444);
    os->CreateEF(0x4711, 16, false);
    os->CreateEF(0x4712, 16, true);

    os->SelectApp(hex2blob(kPkcs15Aid));
    rig.card.ForgetCommands();
    os->DeleteEF(hex2blob("44444711"));
    // Four bytes are read as a DF and an EF: the child DF 4444 is selected first, then 4711 is
    // deleted by its identifier. Two bytes alone mean the current DF, so the next deletion needs
    // no selection, but it depends on this one having left DF 4444 current.
    EXPECT_EQ(rig.card.Commands(), (std::vector<std::string>{"00a4010c024444", "00e40200024711"}));
    // Now in DF 4444.
    os->DeleteEF(hex2blob("4712"));
    EXPECT_EQ(rig.card.Commands().back(), "00e40200024712");
    for (const uint16_t file : {0x4711, 0x4712}) {
        EXPECT_THAT(CardErrorOf([&] { os->SelectFile(SelectType::EF, file); }), HasSubstr("error select file"));
    }
}

TEST(StarCOS30, ErasesACardWithoutAPlainCardPinAfterTheFormat2BlockOfReference03) {
    StarcosRig rig("starcos3-blank");
    auto os = rig.Reconnect<StarCOS30>();
    os->Install_PKCS15(hex2blob("01"), Blob("876543"), Blob("12345678"), Blob("123456"), "x", 3);
    os = rig.Reconnect<StarCOS30>();
    // The answer 6A88 to reference 07 makes the driver turn to reference 03, whose VERIFY is made
    // to succeed. As the card itself never saw a right PIN, it then refuses to delete the MF with
    // 6982.
    rig.card.InjectOn("00200007", sim::fault::Status(0x6A88));
    rig.card.InjectOn("00200003", sim::fault::Status(sw::Ok));
    rig.card.ForgetCommands();
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("876543")); }), "DELETE MF, StarCOS30::Write_zrProfile, 6982");
    ASSERT_GE(rig.card.Commands().size(), 3u);
    // After the length 08, the block starts with 2 for the format and 6 for the number of digits,
    // then come the digits 876543 two to a byte, and ff fills it up to 8 bytes.
    EXPECT_EQ(rig.card.Commands()[2], "002000030826876543ffffffff");
}

// StarCOS SPK 2.x

TEST(StarCOS20, KnowsABlankCardByItsHistoricalBytes) {
    StarcosRig rig("starcos2-blank");
    auto os = rig.Reconnect<StarCOS20>();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetName(), "StarCOS 2.3");
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_EQ(os->GetSupportedProfileTypes(), std::vector{TokenProfileType::Corporate});
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob("x")); }), "function not supported., StarCOS20::AgreeKey, 0");
}

// The free room is what the UnusedSpace file tells: none on a card that refuses the file, but a card that fails to
// give it (65xx, 6Fxx), or goes, may have some.
TEST(StarCOS20, TellsACardThatFailsToGiveItsFreeRoom) {
    StarcosRig rig("starcos2-blank");
    auto os = rig.Reconnect<StarCOS20>();
    EXPECT_EQ(os->GetFreeMemory(), 0);
    for (const auto& [name, fault] : test::CardFaults()) {
        // Each fault meets a fresh driver, and the empty prefix lets it strike the very first
        // command of the question.
        os = rig.Reconnect<StarCOS20>();
        rig.card.InjectOn("", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { os->GetFreeMemory(); }), "device failure") << name;
    }
}

TEST(StarCOS20, InstallsTheZrProfileThatGeneratesSignsAndErases) {
    StarcosRig rig("starcos2-blank");
    auto os = rig.Reconnect<StarCOS20>();
    os->Install_zrProfile(Blob("SER-2"), Blob("card"), Blob("12345678"), Blob("1234"), "", 4);

    os = rig.Reconnect<StarCOS20>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
    os->SelectApp(hex2blob(kZrAid));
    // Reference 82 is the user PIN with the four tries given to the installer; 83 has three. The
    // key slots further down lie 155 bytes apart from offset 1 on: 84 at 1, 85 at 156, and so on
    // up to 89 at 776.
    EXPECT_EQ(os->GetKeyInfo(0x82), 4);
    EXPECT_EQ(os->GetKeyInfo(0x83), 3);
    const Blob directory = os->ReadBinary(0x0001);
    ASSERT_EQ(directory.size(), 480u);
    EXPECT_EQ(directory.slice(0, 4), hex2blob("06000002"));
    const TokenInfoRecord info(os->ReadBinary(0x0002));
    EXPECT_EQ(info.label, "StarCOS 2.3 corporate profile");
    EXPECT_EQ(info.serialNumber, "SER-2");
    EXPECT_EQ(info.userPinMinLength, 4);
    // The six key slots, each with its record in EF 4601.
    for (uint8_t key = 0x84; key <= 0x89; ++key) EXPECT_EQ(os->GetKeyRecordOffset(key), 1 + 155 * (key - 0x84));

    ISCardAccess& card = os->GetCardAccess();
    ASSERT_EQ(card.SendAPDU(hex2blob("00200082"), Padded("1234")), sw::Ok);
    os->GenerateKeyPair(1024, 0x86);
    const test::OpenSslKey publicKey = KeyOf(os->ReadPublicKeyObj(0x86));
    // The key is set in the template A4 before signing. Unlike StarCOS 3.0 above, this driver is
    // handed the bare DigestInfo and not a padded block, and the signature must still verify as
    // PKCS #1.
    ASSERT_EQ(card.SendAPDU(hex2blob("002241A4"), hex2blob("840186")), sw::Ok);
    const Blob message("on the zr profile");
    EXPECT_TRUE(publicKey.Verifies("SHA256", message, os->ComputeDigitalSignature(Sha256DigestInfo(message))));

    os = rig.Reconnect<StarCOS20>();
    // The card PIN is passed here already padded to its full length, while the StarCOS 3.0 erase
    // takes the plain digits.
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Padded("wrong")); }), "Incorrect PIN, StarCOS20::Erase_Profile, 0");
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
    os->Erase_Profile(Padded("card"));
    os = rig.Reconnect<StarCOS20>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
}

TEST(StarCOS20, SendsTheInstallersPinCommandsAsGivenAndRefusesBadValuesFirst) {
    StarcosRig rig("starcos2-blank");
    auto os = rig.Reconnect<StarCOS20>();
    rig.card.ForgetCommands();
    const auto install = [&](const char* cardPin, const char* userPin, uint16_t tries) {
        return CardErrorOf(
            [&] { os->Install_zrProfile({}, Blob(cardPin), Blob("12345678"), Blob(userPin), "", tries); });
    };
    // One value per call is out of bounds: nine characters for the card PIN, three for the user
    // PIN, 16 tries. The empty command list afterwards proves that the checks come before the
    // first byte is sent; 15 tries are then accepted.
    EXPECT_EQ(install("123456789", "1234", 3), "wrong pin length (admin pin), StarCOS20::Install_zrProfile, 0");
    EXPECT_EQ(install("card", "123", 3), "wrong pin length (user pin), StarCOS20::Install_zrProfile, 0");
    EXPECT_EQ(install("card", "1234", 16), "bad retry counter, StarCOS20::Install_zrProfile, 0");
    EXPECT_TRUE(rig.card.Commands().empty());

    EXPECT_EQ(install("card", "1234", 15), "no error");
    std::vector<std::string> pins;
    size_t registrations = 0;
    for (const std::string& command : rig.card.Commands()) {
        // Picks out the PIN commands by their shape, 64 hex digits or 32 bytes, and by a first
        // byte that is neither 80 nor 00 as in the other commands.
        if (command.size() == 64 && !command.starts_with("80") && !command.starts_with("00")) pins.push_back(command);
        // The application DF of a STARCOS 2.3 card, whose data name version '#'.
        if (command.starts_with("80524d8c0b200008d276000098c00000")) ++registrations;
    }
    EXPECT_EQ(registrations, 1u);
    // Each command ends with its PIN filled with zeros to 8 bytes: "card" gives 6361726400000000
    // and "1234" gives 3132333400000000. They come in the order card PIN, SO PIN, user PIN; the 24
    // bytes in front are compared as they stand.
    EXPECT_EQ(pins, (std::vector<std::string>{"92e611653ae82d102850a75496482448807092d88f463493"
                                              "6361726400000000",
                                              "09d291768da22d3888113a1f1b682249534797e54f713776"
                                              "3132333435363738",
                                              "58a252342cb82a3741216d090c8341ff345413b12c393924"
                                              "3132333400000000"}));
}

TEST(StarCOS20, AsksItsVersionBeforeWritingAndTakesOnlyTheCardsRefusalForThePlainerChip) {
    // A card that fails the question stops the installation before anything is written; one that refuses it is the
    // plainer chip, named so and registered as a STARCOS 2.4.
    const struct {
        uint16_t status;
        const char* error;
    } answers[] = {{0x6F00, "error get version, StarCOS20::Install_zrProfile, 6f00"},
                   {0x6581, "error get version, StarCOS20::Install_zrProfile, 6581"},
                   {0x6D00, "no error"}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.status);
        StarcosRig rig("starcos2-blank");
        auto os = rig.Reconnect<StarCOS20>();
        rig.card.ForgetCommands();
        // Just the first version question gets this answer. The count further down makes sure that
        // the installer does not ask a second time and receive the card's real answer.
        rig.card.InjectOn("80f6", sim::fault::Status(answer.status));
        EXPECT_EQ(CardErrorOf([&] {
                      os->Install_zrProfile(Blob("SER-2"), Blob("card"), Blob("12345678"), Blob("1234"), "", 4);
                  }),
                  answer.error);
        const std::vector<std::string> sent = rig.card.Commands();
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(sent.front().starts_with("80f6")) << sent.front();
        // In the failing cases the question is the one command sent, and there is no profile to
        // look at, so the rest of the loop body is left out.
        if (std::string_view(answer.error) != "no error") {
            EXPECT_EQ(sent.size(), 1u);
            continue;
        }
        EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& c) { return c.starts_with("80f6"); }), 1);
        EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& c) { return c.starts_with("80526300"); }), 1);
        os = rig.Reconnect<StarCOS20>();
        os->SelectApp(hex2blob(kZrAid));
        EXPECT_EQ(TokenInfoRecord(os->ReadBinary(0x0002)).label, "StarCOS corporate profile");
    }
}

TEST(StarCOS20, GeneratesAKeyWhoseSignatureOpenSslVerifies) {
    StarcosRig rig("starcos2-aet");
    auto os = rig.Reconnect<StarCOS20>();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    os->SelectApp(hex2blob(kPkcs15Aid));
    EXPECT_EQ(os->GetKeyInfo(0x82), 3);
    EXPECT_GT(os->GetFreeMemory(), 0);

    constexpr uint8_t kKey = 0x85;
    // The size is refused while no PIN has been presented yet.
    EXPECT_THAT(CardErrorOf([&] { os->GenerateKeyPair(2048, kKey); }), HasSubstr("key size not supported"));
    ISCardAccess& card = os->GetCardAccess();
    // A miss lowers the counter from 3 to 2 and the right PIN brings it back to 3, which
    // GetKeyInfo must follow each time.
    EXPECT_EQ(card.SendAPDU(hex2blob("00200082"), Padded("654321")), 0x63C2);
    EXPECT_EQ(os->GetKeyInfo(0x82), 2);
    ASSERT_EQ(card.SendAPDU(hex2blob("00200082"), Padded("123456")), sw::Ok);
    EXPECT_EQ(os->GetKeyInfo(0x82), 3);
    os->GenerateKeyPair(1024, kKey);

    // The public key is read after a reset and without a PIN, so it has to come from what the card
    // stored during the generation.
    os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    ISCardAccess& again = os->GetCardAccess();
    const test::OpenSslKey publicKey = KeyOf(os->ReadPublicKeyObj(kKey));
    // The entry in EF 4601 now holds the same public key, in the form of an imported one.
    const Blob headers = os->ReadBinary(starcos::kKeyHeaderFile);
    const size_t offset = os->GetKeyRecordOffset(kKey);
    // The third byte tells the two forms apart for a 1024-bit key. A header built for generation
    // has 8c there, while one with the public key has 11 hex for a 2-byte modulus and so 11 hex +
    // 126 = 8f for 128 bytes.
    EXPECT_EQ(headers[offset + 2], 0x8F);
    const auto entry = starcos::ParsePublicKey(headers.slice(offset), kKey);
    EXPECT_EQ(entry.modulus, publicKey.Number("n"));

    ASSERT_EQ(again.SendAPDU(hex2blob("00200082"), Padded("123456")), sw::Ok);
    ASSERT_EQ(again.SendAPDU(hex2blob("002241A4"), Blob{0x84, 0x01, kKey}), sw::Ok);
    const Blob message("signed on StarCOS 2.x");
    const Blob signature = os->ComputeDigitalSignature(Sha256DigestInfo(message));
    EXPECT_TRUE(publicKey.Verifies("SHA256", message, signature));
}

TEST(StarCOS20, ImportsAKeyThatSignsAsItself) {
    StarcosRig rig("starcos2-aet");
    auto os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    ISCardAccess& card = os->GetCardAccess();
    ASSERT_EQ(card.SendAPDU(hex2blob("00200082"), Padded("123456")), sw::Ok);

    constexpr uint8_t kKey = 0x86;
    const auto key = test::OpenSslKey::Rsa(1024);
    // The numbers go in as modulus, private exponent and public exponent. Reading the public key
    // back must give the same key before it is used to sign and to decipher.
    os->WriteRSAPrivateKey(1024, kKey, key.Number("n"), key.Number("d"), key.Number("e"));
    EXPECT_EQ(KeyOf(os->ReadPublicKeyObj(kKey)).PublicKeyInfo(), key.PublicKeyInfo());

    ASSERT_EQ(card.SendAPDU(hex2blob("002241A4"), Blob{0x84, 0x01, kKey}), sw::Ok);
    const Blob message("imported");
    EXPECT_TRUE(key.Verifies("SHA256", message, os->ComputeDigitalSignature(Sha256DigestInfo(message))));
    // Deciphering needs the key in the template B8; the A4 set before served the signature.
    ASSERT_EQ(card.SendAPDU(hex2blob("002241B8"), Blob{0x84, 0x01, kKey}), sw::Ok);
    const Blob plain = os->Decipher(key.Encrypt(Blob("for the key")));
    EXPECT_EQ(plain.slice(plain.size() - 11), Blob("for the key"));

    // Another key's answer, or one shorter than its lengths, is refused rather than read as this key.
    const Blob answer = os->ReadPublicKey(kKey);
    // The first byte of the answer is the key number. With 87 in it the answer belongs to another
    // key than the 86 asked for.
    Blob other = answer;
    other[0] = 0x87;
    for (const Blob& wrong : {other, answer.slice(0, answer.size() - 1)}) {
        sim::Bytes reply(wrong.begin(), wrong.end());
        reply.insert(reply.end(), {0x90, 0x00});
        rig.card.InjectOn("80f09c00", sim::fault::Reply(reply));
        EXPECT_EQ(CardErrorOf([&] { os->ReadPublicKeyObj(kKey); }),
                  "Read Public Key failed, PKCS15StarCOS20AETToken::ReadPublicKeyObj, 0");
    }
}

// The commands of a StarCOS SPK 2.x card in the PKCS#15 application, where EF 4300 is readable without a PIN.
TEST(StarCOS20, SpeaksItsCommandsByteForByte) {
    // The read of 300 bytes from offset 2 goes out as 127 from 0002, 127 from 2 + 127 = 129 = 0081
    // hex, and the last 300 - 254 = 46 = 2e hex from 0100 hex. The class 00a40200 selection comes
    // first.
    StarcosRig rig("starcos2-aet");
    auto os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    // Runs one action and returns exactly the commands it caused. Faults are cleared at the end,
    // so an answer injected before the call serves that action and cannot leak into the next.
    const auto sent = [&](const std::function<void()>& action) {
        rig.card.ForgetCommands();
        action();
        std::vector<std::string> commands = rig.card.Commands();
        rig.card.ClearFaults();
        return commands;
    };
    // Pieces of at most 127 bytes, each from where the last one ended.
    EXPECT_THAT(sent([&] { EXPECT_EQ(os->ReadBinaryPart(0x4300, 2, 300).size(), 300u); }),
                testing::ElementsAre("00a4020002430000", "00b000027f", "00b000817f", "00b001002e"));
    // Success without data ends the read: the result is empty, not an error and not an endless
    // loop.
    rig.card.InjectOn("00b0", sim::fault::Reply({0x90, 0x00}));
    EXPECT_TRUE(os->ReadBinaryPart(0x4300, 0, 10).empty());
    rig.card.ClearFaults();

    // The padding indicator goes in front of the cryptogram.
    rig.card.InjectOn("002a", sim::fault::Reply({0x61, 0x62, 0x90, 0x00}));
    // The length 81 hex = 129 covers the indicator 00 and the 128 bytes of the cryptogram; the
    // last 00 is the Le.
    EXPECT_THAT(sent([&] { EXPECT_EQ(os->Decipher(Blob(128, 0x11)), Blob("ab")); }),
                testing::ElementsAre("002a808681" + std::string("00") + blob2hex(Blob(128, 0x11)) + "00"));
    rig.card.InjectOn("80f6", sim::fault::Reply({0x53, 0x4e, 0x90, 0x00}));
    EXPECT_THAT(sent([&] { EXPECT_EQ(os->GetSerialNumber(), Blob("SN")); }), testing::ElementsAre("80f6000000"));
    // A refused question leaves the serial number empty instead of throwing.
    rig.card.InjectOn("80f6", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_TRUE(os->GetSerialNumber().empty());

    // The name comes from the third byte of the card data, and stays.
    for (const auto& [answer, name] : {std::pair{sim::Bytes{0x00, 0x00, '$', 0x90, 0x00}, "StarCOS 2.4"},
                                       {sim::Bytes{0x00, '#', 0x90, 0x00}, "StarCOS"},
                                       {sim::Bytes{0x6a, 0x82}, "StarCOS"}}) {
        // The name is kept in the driver once found, so each answer needs a new one. The second
        // GetName, with the injected answer removed, must repeat the first, also where the answer
        // had no third byte or was a refusal and the plain name was taken.
        auto fresh = rig.Reconnect<StarCOS20>();
        rig.card.InjectOn("80f6000100", sim::fault::Reply(answer));
        EXPECT_EQ(fresh->GetName(), name);
        rig.card.ClearFaults();
        EXPECT_EQ(fresh->GetName(), name);
    }
    os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kPkcs15Aid));

    // PIN tries: the low half of the answer, 0 when blocked, -1 on any other refusal.
    for (const auto& [answer, tries] :
         {std::pair{sim::Bytes{0x13, 0x90, 0x00}, 3}, {sim::Bytes{0x69, 0x83}, 0}, {sim::Bytes{0x6a, 0x82}, -1}}) {
        rig.card.InjectOn("80f2", sim::fault::Reply(answer));
        EXPECT_THAT(sent([&] { EXPECT_EQ(os->GetKeyInfo(0x82), tries); }), testing::ElementsAre("80f2008201"));
    }

    // A new EF gets the header of its kind, its identifier and size in place; one that exists is only selected.
    EXPECT_THAT(sent([&] { os->CreateEF(hex2blob("4300"), 16, true); }), testing::ElementsAre("00a4000c024300"));
    // Both selections must report that the file is missing, or CreateEF would stop there as it
    // does for 4300. In the 16 bytes sent, the identifier comes first and the size last, 0123 and
    // 0456; the flag decides between 1010 and 4040 behind the identifier.
    EXPECT_THAT(sent([&] {
                    rig.card.InjectOn("00a4000c", sim::fault::Status(sw::FileNotFound), 2);
                    rig.card.InjectOn("80e0", sim::fault::Status(sw::Ok), 2);
                    os->CreateEF(hex2blob("4a01"), 0x0123, true);
                    os->CreateEF(hex2blob("4a02"), 0x0456, false);
                }),
                testing::ElementsAre("00a4000c024a01", "80e00300104a011010000000000000000000810123", "00a4000c024a02",
                                     "80e00300104a024040000000000000000000810456"));

    // The private key body goes in parts of 123 bytes, each with its offset.
    Blob body(300);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
    // A full part is 5 bytes of head and 123 of the body, hence the Lc 80 hex = 128, with 7e hex =
    // 126 for the key number, the offset and the data. The offsets run 0, 7b hex = 123 and f6 hex
    // = 246; the last part has 54 bytes, which makes 3b and 39.
    rig.card.InjectOn("80f4", sim::fault::Status(sw::Ok), 3);
    const auto parts = sent([&] { os->CreatePrivateKeyBody(0x86, body); });
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "80f4010080c27e860000" + blob2hex(body.slice(0, 123)));
    EXPECT_EQ(parts[1], "80f4010080c27e86007b" + blob2hex(body.slice(123, 123)));
    EXPECT_EQ(parts[2], "80f401003bc2398600f6" + blob2hex(body.slice(246, 54)));

    // MSE SET of a key by its number, with mechanism 02: as the authentication key to sign, else as the cipher key.
    rig.card.InjectOn("0022", sim::fault::Status(sw::Ok), 2);
    EXPECT_THAT(sent([&] {
                    starcos::SetKeyEnvironment(os->GetCardAccess(), true, 0x84, "here");
                    starcos::SetKeyEnvironment(os->GetCardAccess(), false, 0x81, "here");
                }),
                testing::ElementsAre("002241a406840184800102", "002241b806840181800102"));

    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::UserPin), (SizeRange{4, 8}));
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::SOPin), (SizeRange{6, 8}));
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::CardPin), (SizeRange{8, 8}));
    // The free memory is that of the public values' DF.
    EXPECT_GT(os->GetFreeMemory(), 0);
    EXPECT_EQ(os->GetFreeMemory(), os->GetFreeMemoryOfDF(0x4300));
    EXPECT_NE(os->GetFreeMemoryOfDF(0x4300), os->GetFreeMemoryOfDF(0x4301));
}

TEST(StarCOS20, ReportsEachRefusalWithItsPlace) {
    StarcosRig rig("starcos2-aet");
    auto os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kPkcs15Aid));
    // Taken before any fault is injected, so that the update below can be made exactly one byte
    // too long for the file.
    const auto size = static_cast<size_t>(os->GetFileSize(hex2blob("4300")));
    // A row with a command has the card answer 6581 to it; a row with nullptr is refused by the
    // driver itself. Where the expected text ends in 6581 the card's status is passed on, and
    // where it ends in 0 the driver reports the failure without it.
    const struct {
        const char* command;
        std::function<void()> action;
        std::string error;
    } cases[] = {
        {"00b0", [&] { os->ReadBinaryPart(0x4300, 0, 10); }, "error read binary, SCardOS::ReadBinary, 6581"},
        {"00a40200", [&] { os->GetFileSize(hex2blob("4300")); }, "error select file, StarCOS20::GetFileSize, 6581"},
        {nullptr, [&] { os->ReadBinary(hex2blob("3f0043")); }, "error read binary, StarCOS20::ReadBinary, 0"},
        {nullptr, [&] { os->UpdateBinary(hex2blob("4300"), Blob(size + 1, 0x01), 0); },
         "File size to small, StarCOS20::UpdateBinary, 0"},
        {"80e0", [&] { os->CreateEF(hex2blob("4a03"), 16, false); },
         "error create EF. Perhaps not enough memory, StarCOS20::CreateEF, 0"},
        {"0088", [&] { os->ComputeDigitalSignature(Blob(35, 0x01)); },
         "Key Size unsupported for signature, StarCOS::ComputeDigitalSignature, 6581"},
        {"002a", [&] { os->Decipher(Blob(128, 0x01)); }, "decrypt failed, StarCOS20::Decipher, 6581"},
        {"80f0", [&] { os->ReadPublicKeyObj(0x84); },
         "Read Public Key failed, PKCS15StarCOS20AETToken::ReadPublicKeyObj, 6581"},
        {"80f4", [&] { os->CreatePrivateKeyBody(0x86, Blob(10, 0x01)); },
         "CreatePrivateKeyBody, PKCS15StarCOS20Token::CreatePrivateKeyBody, 6581"},
        {"0046",
         [&] {
             // The PIN must be right for the generation command to be reached, since the fault
             // sits on that command and not on the VERIFY.
             ASSERT_EQ(os->GetCardAccess().SendAPDU(hex2blob("00200082"), Padded("123456")), sw::Ok);
             os->GenerateKeyPair(1024, 0x86);
         },
         "Generate Key, StarCOS20Token::GenerateRSAKeyPair, 6581"},
        {"80e4",
         [&] {
             // The PIN check is made to succeed so that the erase gets as far as the deletion that
             // fails.
             rig.card.InjectOn("0020", sim::fault::Status(sw::Ok));
             os->Erase_Profile(Padded("card"));
         },
         "Delete MF failure, StarCOS20::Erase_Profile, 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        if (c.command) rig.card.InjectOn(c.command, sim::fault::Status(sw::MemoryFailure));
        rig.card.ForgetCommands();
        EXPECT_EQ(CardErrorOf(c.action), c.error);
        if (!c.command) {
            // A refusal by the driver has to come before any UPDATE BINARY, so a file is never
            // left half written.
            EXPECT_THAT(rig.card.Commands(), testing::Not(testing::Contains(testing::StartsWith("00d6"))));
        }
        rig.card.ClearFaults();
        // An action may have left another file or DF selected, and the next row expects to start
        // in the application.
        os->SelectApp(hex2blob(kPkcs15Aid));
    }
    // Control information without its template gives no size of 0: the size can't be read from it at all.
    rig.card.InjectOn("00a40200", sim::fault::Reply({0x80, 0x02, 0x10, 0x00, 0x90, 0x00}));
    EXPECT_EQ(test::ErrorOf<OutOfRangeException>([&] { os->GetFileSize(hex2blob("4300")); }), "invalid Blob subscript");
    // Without a size in it, a read that the card allows makes the size 0.
    const sim::Bytes unsized{0x6f, 0x03, 0x82, 0x01, 0x01, 0x90, 0x00};
    rig.card.InjectOn("00a40200", sim::fault::Reply(unsized));
    rig.card.InjectOn("00b0000000", sim::fault::Status(sw::MemoryFailure));
    EXPECT_EQ(CardErrorOf([&] { os->GetFileSize(hex2blob("4300")); }), "error read binary, StarCOS20::ReadEF, 0");
    // Both answers were used up by the failed attempt. This time the read of offset 0 returns one
    // byte, which shows that the file may be read, and the missing size becomes 0.
    rig.card.InjectOn("00a40200", sim::fault::Reply(unsized));
    rig.card.InjectOn("00b0000000", sim::fault::Reply({0x01, 0x90, 0x00}));
    EXPECT_EQ(os->GetFileSize(hex2blob("4300")), 0);
}

TEST(StarCOS20, WalksTheKeyHeaderFileAndWritesHeadersAsTheCardKeepsThem) {
    // Empty numbers give the header alone, as it is written before the card generates the pair.
    const Blob generated = starcos::BuildKeyHeader(1024, 0x05, {}, {});
    EXPECT_EQ(blob2hex(generated), "05008c9f0f00094a808c0601011080130405");
    // The numbers are stored with the lowest byte first: the modulus c1c3 becomes c3c1, and the
    // exponent 010001 fills a field of four bytes as 01000100. The whole entry is 29 bytes long.
    const Blob imported = starcos::BuildKeyHeader(16, 0x07, hex2blob("c1c3"), hex2blob("010001"));
    EXPECT_EQ(blob2hex(imported),
              "0700119f0f00094a8011080101100213040001"
              "07"
              "c3c1"
              "01000100"
              "00"
              "0300");

    // Two imported entries, 07 and then 05.
    const Blob file = Blob{0x02} + imported + starcos::BuildKeyHeader(16, 0x05, hex2blob("c1c5"), hex2blob("03"));
    // The first byte of the file counts the entries, so they begin at 1. With 29 bytes each, the
    // second is at 30, and a number that is not there gives 59, the end of the file, where a new
    // entry would go.
    EXPECT_EQ(starcos::KeyRecordOffset(file, 0x07), 1u);
    EXPECT_EQ(starcos::KeyRecordOffset(file, 0x05), 1 + imported.size());
    EXPECT_EQ(starcos::KeyRecordOffset(hex2blob("00"), 0x05), 1u);
    EXPECT_EQ(starcos::KeyRecordOffset(file, 0x09), file.size());
    // The missing three bytes make the second entry reach beyond the end, and the walk has to
    // notice it instead of returning an offset outside the file.
    EXPECT_THAT(CardErrorOf([&] { starcos::KeyRecordOffset(file.slice(0, file.size() - 3), 0x09); }),
                HasSubstr("key header file corrupt"));
    // Five bytes do not fit the four-byte exponent field.
    EXPECT_THAT(CardErrorOf([&] { starcos::BuildKeyHeader(1024, 1, hex2blob("01"), hex2blob("0102030405")); }),
                HasSubstr("exponent too long"));

    // The body of an imported key: its head, the modulus, 16 zero bytes, the exponent and 86 or 87 zero bytes.
    for (const auto& [size, head, tail] :
         {std::tuple{size_t{128}, "06908093900057", size_t{87}}, {size_t{127}, "06908093800057", size_t{86}}}) {
        // The slices follow the layout part by part: 7 + 128 + 16 + 128 + 87 = 366 bytes for the
        // full exponent and 7 + 128 + 16 + 127 + 86 = 364 for the shorter one. A private exponent
        // with a leading zero byte dropped takes the second form.
        const Blob body = starcos::BuildPrivateKeyBody(Blob(128, 0x11), Blob(size, 0x22));
        EXPECT_EQ(body.slice(0, 7), hex2blob(head));
        EXPECT_EQ(body.slice(7 + 128, 16), Blob(16, 0x00));
        EXPECT_EQ(body.slice(7 + 128 + 16, size), Blob(size, 0x22));
        EXPECT_EQ(body.slice(7 + 128 + 16 + size), Blob(tail, 0x00));
    }

    // The room of an entry is what the walk steps over: as much as an entry with the public key fills.
    EXPECT_EQ(starcos::KeyRecordRoom(file, 0x07), imported.size());
    EXPECT_EQ(starcos::KeyRecordRoom(file, 0x05), imported.size());  // its exponent field has four bytes too
    EXPECT_EQ(starcos::KeyRecordRoom(file, 0x09), std::nullopt);
    EXPECT_EQ(starcos::KeyRecordSize(16), imported.size());
    // An entry takes 27 bytes besides its modulus: 27 + 2 = 29 for 16 bits and 27 + 128 = 155 for
    // 1024.
    EXPECT_EQ(starcos::KeyRecordSize(1024), 155u);
    EXPECT_TRUE(starcos::KeyRecordFits(file, 0x07, 16));
    // An existing entry can be replaced by one of exactly its own size. 24 bits would need 30
    // bytes and run into the next entry; 8 bits would need 28 and leave a byte over which the walk
    // would misread the next one.
    EXPECT_FALSE(starcos::KeyRecordFits(file, 0x07, 24));
    EXPECT_FALSE(starcos::KeyRecordFits(file, 0x07, 8));
    EXPECT_TRUE(starcos::KeyRecordFits(file, 0x09, 2048));  // after the last entry
    // The one-byte lengths hold moduli of up to 240 bytes.
    for (const auto& [bits, fits] : {std::pair{1024U, true}, {1920U, true}, {1928U, false}, {2048U, false}}) {
        EXPECT_EQ(starcos::FitsKeyRecordLengths(bits), fits) << bits;
    }
}

TEST(StarCOS20, DeletesAnEFByWipingEveryByteOfIt) {
    StarcosRig rig("starcos2-blank");
    auto os = rig.Reconnect<StarCOS20>();
    os->Install_zrProfile({}, Blob("card"), Blob("12345678"), Blob("1234"), "", 4);
    os = rig.Reconnect<StarCOS20>();
    os->SelectApp(hex2blob(kZrAid));
    ASSERT_EQ(os->GetCardAccess().SendAPDU(hex2blob("00200082"), Padded("1234")), sw::Ok);
    // The identifiers follow from the sizes, 4701, 4711 and 482c, so no round finds the file of
    // another. 300 bytes are more than one short command can carry, so both the writing and the
    // wiping have to go in several parts.
    for (const uint16_t size : {1, 17, 300}) {
        SCOPED_TRACE(size);
        const Blob fileId = short2blob(static_cast<uint16_t>(0x4700 + size));
        os->CreateEF(fileId, size, false);
        // Filled with 5A first, so that the zeros read back must come from DeleteEF and not from
        // the creation.
        os->UpdateBinary(fileId, Blob(size, 0x5A), 0);
        os->DeleteEF(fileId);
        // The file itself remains: it can still be read afterwards, at its full size.
        EXPECT_EQ(os->ReadBinary(fileId), Blob(size, 0x00));
    }
}

}  // namespace
}  // namespace tul
