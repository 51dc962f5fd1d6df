/*
 * Checks the TimeCOS card OS against a simulated blank card: the profile it installs and erases,
 * the file headers it builds, RSA keys and signatures, and the reading of records. Most tests
 * clear the command log, call the card OS and compare what was sent, byte for byte, with the
 * expected commands. Injected faults stand in for a card's refusals and show which status words
 * count as an answer and which end in an error. Files and keys live on the simulated card, so
 * within a test the order matters: a key needs its files first, and a profile is installed before
 * it is recognised or erased.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/model/token_info.h"
#include "sim/core/fault.h"
#include "sim/timecos/timecos.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using test::ErrorOf;

TEST(TimeCOSProfileFiles, AreThoseOfTheCardsLayouts) {
    // One file id gives all six entries: each adds the low digit of its tag to 4470, so tag a7
    // points to 4477 and a8 to 4478.
    EXPECT_EQ(blob2hex(installed_pkcs15::ODF({0x4470})),
              "a006300404024470a106300404024471a306300404024473a406300404024474a706300404024477a806300404024478");
    // The user PIN comes first, the SO PIN second. The limits {4, 8} show up as 020104 and 020108,
    // and the reference 0x01 as 80020001; with {8, 12} below they become 020108 and 02010c.
    EXPECT_EQ(blob2hex(installed_pkcs15::PinObjects({{4, 8}, 0x01}, {{6, 8}, 0x02})),
              "302b300c0c0350494e030206c00401023003040101a1163014030203880a010202010402010002010880020001"
              "302b300c0c06534f2d50494e030206c03003040102a1163014030200990a010202010602010002010880020002");
    EXPECT_EQ(blob2hex(installed_pkcs15::PinObjects({{8, 12}, 0x01}, {{8, 12}, 0x02})),
              "302b300c0c0350494e030206c00401023003040101a1163014030203880a010202010802010002010c80020001"
              "302b300c0c06534f2d50494e030206c03003040102a1163014030200990a010202010802010002010c80020002");
    // The count stands in both halves of the byte: 3 gives 0x33, and 15 is the largest that fits.
    EXPECT_EQ(timecos_profile::Tries(3), 0x33);
    EXPECT_EQ(timecos_profile::Tries(15), 0xFF);
}

/// The tables that know the card.
struct FullTables {
    FullTables() { sandbox.Set("CARD_TABLES", "full"); }
    test::Sandbox sandbox;
};

/// A card as it is delivered.
struct BlankTimeCOS : testing::Test, FullTables {
    // The FullTables base is built before these members, so the setting is there when the card OS
    // is opened. The members then follow in the order written: os needs the card inserted, and
    // being last it is destroyed before the reader it works through.
    test::SimulatedReader reader;
    sim::Card& card = reader.Insert(sim::timecos::MakeBlankCard());
    std::unique_ptr<TimeCOS> os = test::OpenCardOS<TimeCOS>();
    const Blob key = hex2blob("6B4D52F0A3197C2E85D04BA6F91E3C07");
};

TEST_F(BlankTimeCOS, InstallerWritesThePinsWithTheirTriesAndRefusesALongOneFirst) {
    card.ForgetCommands();
    // The SO PIN is passed before the user PIN, and the tries the other way round: 3 for the user
    // PIN, 5 for the SO PIN. Here the user PIN has nine characters where eight are allowed; in the
    // next call the SO PIN has five where six are needed.
    EXPECT_EQ(ErrorOf([&] { os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("123456789"), {}, 3, 5); }),
              "wrong pin length (user pin)");
    EXPECT_EQ(ErrorOf([&] { os->Install_PKCS15Profile({}, key, Blob("12345"), Blob("1234"), {}, 3, 5); }),
              "wrong pin length (so pin)");
    // Both lengths are checked before the first command, so a refused PIN leaves the card
    // untouched.
    EXPECT_EQ(card.CountCommands(), 0u);

    os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5);
    std::vector<std::string> created;
    for (const std::string& command : card.Commands()) {
        // The four digits after 80e0 are the file id, so the list shows the order of creation. The
        // id 0000 is a key file, made once before the application 5015 and once after it. The
        // directory 4473 comes last, which lets its presence mark a complete installation.
        if (command.starts_with("80e0")) created.push_back(command.substr(4, 4));
    }
    EXPECT_THAT(created, testing::ElementsAre("0000", "5015", "0000", "5031", "5032", "4478", "4470", "4471", "4474",
                                              "4477", "4473"));
    EXPECT_EQ(card.CountCommands("80e00000073f00df01f0ffff"), 2u);
    // The length 15 is 21: 5 bytes of record header and the 16 bytes of the key. The record is
    // written twice, once for each key file.
    EXPECT_EQ(card.CountCommands("80d401001539f0aa0a77" + blob2hex(key)), 2u);
    EXPECT_EQ(card.CountCommands("80e050151438fffff1f1ffffffa000000063504b43532d3135"), 1u);
    // The size 005a is 90, just the two PIN objects of 45 bytes each. The directories below get
    // 012c, or 300 bytes, as room for objects to come.
    EXPECT_EQ(card.CountCommands("80e044780728005af0f1ffdf"), 1u);
    for (const char* directory : {"4470", "4471", "4473", "4474", "4477"}) {
        EXPECT_EQ(card.CountCommands(std::string("80e0") + directory + "0728012cf0f1ffdf"), 1u) << directory;
    }
    PKCS15TokenInfo tokenInfo;
    tokenInfo.Import(os->ReadBinary(hex2blob("3F0050155032")));
    EXPECT_EQ(AsText(tokenInfo.label), "TimeCOSPK PKCS15 profile");
    EXPECT_EQ(AsText(tokenInfo.manufacturerID), "Watchdata");
    EXPECT_EQ(os->ReadBinary(hex2blob("3F0050155031")), installed_pkcs15::ODF({0x4470}));
    EXPECT_EQ(os->ReadBinary(hex2blob("3F0050154478")), installed_pkcs15::PinObjects({{4, 8}, 0x01}, {{6, 8}, 0x02}));
    const auto sent = [&](const std::string& command) {
        return std::find(card.Commands().begin(), card.Commands().end(), command) != card.Commands().end();
    };
    // A four-character PIN is filled up with ff to eight bytes. The byte before it holds the
    // tries, 33 for the user PIN and 55 for the SO PIN, and the VERIFY below has to send the same
    // filled form.
    EXPECT_TRUE(sent("80d401010d3af0ef013331323334ffffffff"));
    EXPECT_TRUE(sent("80d401020dfbf0f001553132333435363738"));
    EXPECT_TRUE(sent("80d401001537f0f0ff55" + blob2hex(key)));
    EXPECT_TRUE(sent("002000010831323334ffffffff"));
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
}

// An application without the directory file that the installer makes last is an installation cut short, which a new
// profile may erase; only the card's word that the file is missing says so, not a failing card.
TEST_F(BlankTimeCOS, TakesAnApplicationWithoutItsLastDirectoryForAnInstallationCutShortOnlyWhereTheCardSaysSo) {
    os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5);
    const struct {
        StatusWord status;
        const char* outcome;
    } cases[] = {{0x6a82, "unknown"}, {0x6f00, "thrown"}, {0x6581, "thrown"}};
    for (const auto& [status, outcome] : cases) {
        card.InjectOn("00a40000024473", sim::fault::Status(status));
        // ErrorOf catches the exception, so this value survives only if the call throws before it
        // can assign another.
        std::string seen = "thrown";
        static_cast<void>(
            ErrorOf([&] { seen = os->GetTokenProfileType() == TokenProfileType::Unknown ? "unknown" : "other"; }));
        // Without this the fault could still answer the final check, which needs the undisturbed
        // card to show that the profile was intact all along.
        card.ClearFaults();
        EXPECT_EQ(seen, outcome) << std::hex << status;
    }
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
}

TEST_F(BlankTimeCOS, ErasureNeedsTheCardKeyOnlyOnceTheMFHasOne) {
    os->Erase_Profile(key);
    EXPECT_EQ(card.CountCommands("800e"), 1u) << "a new card is erased without authentication";

    os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5);
    // The installation has put a key into the MF, so a wrong key now fails and the profile stays.
    // The right key leaves the card empty, which also allows the next installation.
    EXPECT_FALSE(ErrorOf([&] { os->Erase_Profile(hex2blob("00112233445566778899aabbccddeeff")); }).empty());
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    os->Erase_Profile(key);
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);

    // A refused VERIFY ends the personalisation after the key records, before the application's files.
    card.ForgetCommands();
    card.InjectOn("00200001", sim::fault::Status(0x6982));
    EXPECT_EQ(test::CardErrorOf([&] { os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5); }),
              "error Verify PIN, TimeCOS::Install_PKCS15Profile, 6982");
    // These are the two 39 records and the 37 record seen in the installation test. The PIN
    // records start with 80d40101 and 80d40102 and are not counted.
    EXPECT_EQ(card.CountCommands("80d40100"), 3u);
    EXPECT_EQ(card.CountCommands("80e05031"), 0u);
}

TEST_F(BlankTimeCOS, ErasesNothingWhereTheCardSaysItHasNoMFAndFailsWhereItFailsTheSelection) {
    // The status 6a82 means there is no MF and so nothing to erase: the call ends quietly after
    // the selection. Any other failure, like 6f00 below, must reach the caller, or a card that
    // failed would pass for an erased one.
    card.InjectOn("00a40000023f00", sim::fault::Status(0x6a82));
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { os->Erase_Profile(key); }), "no error");
    EXPECT_THAT(card.Commands(), testing::ElementsAre("00a40000023f00"));

    card.InjectOn("00a40000023f00", sim::fault::Status(0x6f00));
    card.ForgetCommands();
    EXPECT_EQ(test::CardErrorOf([&] { os->Erase_Profile(key); }), "error select file, TimeCOS::Erase_Profile, 6f00");
    EXPECT_THAT(card.Commands(), testing::ElementsAre("00a40000023f00"));
}

TEST_F(BlankTimeCOS, BuildsTheHeadersAndCommandsThatTheCardReads) {
    os->SelectMasterFile();
    card.ForgetCommands();
    // A file id must have two bytes. The refusal sends nothing, as the expected list begins with
    // 4401.
    EXPECT_EQ(ErrorOf([&] { os->CreateEF(hex2blob("440100"), 300, true); }), "wrong fid");
    os->CreateEF(hex2blob("4401"), 300, true);
    os->CreateEF(hex2blob("4402"), 300, false);
    os->CreateBinaryEF(0x4403, 0x20);
    os->CreatePrivateKeyEF(0x0001, 1536);
    os->CreatePublicKeyEF(0x0002, 1024);
    os->CreatePrivateKeyEF(0x0003, 2048);
    // A public key file holds the modulus and 7 bytes more: 2048 bits need 256 + 7 = 263, or 0107,
    // and 1024 bits need 128 + 7 = 135, or 0087.
    os->CreatePublicKeyEF(0x0004, 2048);
    os->CreateDF(0x5015, hex2blob("A000000063504B43532D3135"), 0xFFFF);
    EXPECT_THAT(card.Commands(),
                testing::ElementsAre("80e044010728012cf1f1ffdf", "809ffd41665301d156242da9",
                                     "80e04403072800"
                                     "20f0f1ffff",
                                     "80e00001073d014af0f1f1ff", "80e00002073e0087f0f1f0ff", "80e00003073d028af0f1f1ff",
                                     "80e00004073e0107f0f1f0ff", "80e050151438fffff1f1ffffffa000000063504b43532d3135"));

    // Keys of both sizes: a block of 256 bytes goes in three parts.
    os->SelectMasterFile();
    card.ForgetCommands();
    const Blob shortKey = os->GenerateRSA(1024, 0x01);
    // The long key's 263 bytes don't fit one answer, so it is fetched with two commands, the first
    // for 256 bytes (length 00) and the second for the other 7. The short key's 135 bytes need
    // one.
    const Blob longKey = os->GenerateRSA(2048, 0x03);
    EXPECT_EQ(shortKey.size(), 2u + 128 + 2 + 3);
    EXPECT_EQ(longKey.size(), 2u + 256 + 2 + 3);
    // The leading 00 keeps the block, read as a number, below the modulus, as raw RSA requires.
    const Blob shortBlock = Blob{0x00} + Blob(127, 0x5A);
    const Blob longBlock = Blob{0x00} + Blob(255, 0xA5);
    EXPECT_EQ(os->ComputeDigitalSignature(shortBlock, hex2blob("0001")).size(), 128u);
    // The 256 bytes go as 253 + 2 + 1, with lengths fd, 02 and 01. The first two parts carry 80 in
    // the third byte to announce more, and the last carries 00.
    EXPECT_EQ(os->Decrypt(longBlock, hex2blob("0003")).size(), 256u);
    EXPECT_THAT(card.Commands(), testing::ElementsAre("80ce000100", "80ce010300", "80ce010307",
                                                      "80c2000180" + blob2hex(shortBlock) + "00",
                                                      "80c88003fd" + blob2hex(longBlock.slice(0, 253)),
                                                      "80c8800302" + blob2hex(longBlock.slice(253, 2)),
                                                      "80c8000301" + blob2hex(longBlock.slice(255)) + "00"));
}

TEST(TimeCOSCardKey, IsRefusedWithoutItsSettingBeforeAnyCommand) {
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card = reader.Insert(sim::timecos::MakeBlankCard());
    EXPECT_EQ(ErrorOf([] { TimeCOSCardKey(); }), "Wrong Triple DES key");
    // The setting has the right length but ends in two characters that are no hex digits, and it
    // fails just like a missing one.
    sandbox.Set("Watchdata_3DES", "6B4D52F0A3197C2E85D04BA6F91E3Cxx");
    EXPECT_EQ(ErrorOf([] { TimeCOSCardKey(); }), "Wrong Triple DES key");
    sandbox.Set("Watchdata_3DES", "6B4D52F0A3197C2E85D04BA6F91E3C07");
    EXPECT_EQ(TimeCOSCardKey(), hex2blob("6B4D52F0A3197C2E85D04BA6F91E3C07"));
    EXPECT_EQ(card.CountCommands(), 0u);
}

/// A key pair of that size generated on the card in the MF, and OpenSSL's copy of its public key.
test::OpenSslKey GenerateKey(TimeCOS& os, size_t bits, uint16_t privateFile, uint16_t publicFile) {
    // The files must exist in the selected MF before the key is generated. The private file's id
    // is cut to one byte for the command, so it has to be below 0x100.
    os.SelectMasterFile();
    os.CreatePrivateKeyEF(privateFile, bits);
    os.CreatePublicKeyEF(publicFile, bits);
    // For 1024 bits the answer is 2 + 128 + 2 + 3 bytes: the modulus starts at 2 and the exponent
    // at 132.
    const Blob publicKey = os.GenerateRSA(bits, static_cast<uint8_t>(privateFile));
    // Tag and length, the modulus, tag and length, the exponent.
    return test::OpenSslKey::FromRsaPublicKey(publicKey.slice(2, bits / 8), publicKey.slice(2 + bits / 8 + 2));
}

TEST_F(BlankTimeCOS, GivesTheWholeSignatureOrTheCardsRefusal) {
    const test::OpenSslKey shortKey = GenerateKey(*os, 1024, 0x0001, 0x0002);
    const test::OpenSslKey longKey = GenerateKey(*os, 2048, 0x0003, 0x0004);
    const Blob shortBlock = Blob{0x00} + Blob(127, 0x5A);
    const Blob longBlock = Blob{0x00} + Blob(255, 0xA5);
    ASSERT_TRUE(shortKey.Verifies(nullptr, shortBlock, os->ComputeDigitalSignature(shortBlock, hex2blob("0001")),
                                  test::RsaPadding::None));
    EXPECT_TRUE(longKey.Verifies(nullptr, longBlock, os->ComputeDigitalSignature(longBlock, hex2blob("0003")),
                                 test::RsaPadding::None));

    // The card gives the signature in two parts, the second at a GET RESPONSE.
    Blob rest;
    card.InjectOn("80c2", [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
        // The card really signs, and then its answer is cut: 16 bytes stay, the other 112 move to
        // rest, and the status becomes 61 70, as 112 is 0x70. The copy has to be taken before the
        // erase.
        sim::Bytes answer = execute();
        rest = Blob(answer.begin() + 16, answer.end() - 2);
        answer.erase(answer.begin() + 16, answer.end() - 2);
        answer[answer.size() - 2] = 0x61;
        answer[answer.size() - 1] = static_cast<uint8_t>(rest.size());
        return answer;
    });
    card.InjectOn("00c0", [&](const std::function<sim::Bytes()>&) -> std::optional<sim::Bytes> {
        return sim::Join({sim::Bytes(rest.begin(), rest.end()), sim::Hex("9000")});
    });
    card.ForgetCommands();
    EXPECT_TRUE(shortKey.Verifies(nullptr, shortBlock, os->ComputeDigitalSignature(shortBlock, hex2blob("0001")),
                                  test::RsaPadding::None));
    // The command asks for exactly the 0x70 bytes that the status announced, and the signature
    // verified above shows that both parts were joined in order.
    EXPECT_EQ(card.CountCommands("00c0000070"), 1u);

    // A refused GET RESPONSE, or a refused first or second part of a long block, is the card's error.
    const struct {
        const char* refused;
        const Blob& block;
        const char* key;
    } refusals[] = {
        {"00c0", shortBlock, "0001"},
        {"80c28003fd", longBlock, "0003"},
        {"80c2800302", longBlock, "0003"},
    };
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.refused);
        // The last (or only) part is answered with a request for a GET RESPONSE.
        card.InjectOn("80c200", sim::fault::Reply(sim::Hex("6170")));
        card.InjectOn(row.refused, sim::fault::Status(0x6f00));
        card.ForgetCommands();
        EXPECT_EQ(ErrorOf([&] { os->ComputeDigitalSignature(row.block, hex2blob(row.key)); }),
                  "Compute Digital Signature error");
        EXPECT_TRUE(card.Commands().back().starts_with(row.refused)) << "nothing is sent after the refusal";
        card.ClearFaults();
    }
}

TEST_F(BlankTimeCOS, ReadsAMissingRecordAsNoneAndFailsOnAnyOtherRefusal) {
    const struct {
        uint16_t status;
        const char* error;
    } rows[] = {
        {0x6a83, "no error"},
        {0x6a82, "error read record"},
        {0x6f00, "error read record"},
        {0x6982, "error read record"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        card.InjectOn("00b2", sim::fault::Status(row.status));
        // Starting with a byte in it tells the cases apart: a missing record replaces it with an
        // empty one, while a thrown error leaves it as it was.
        Blob record{0x01};
        EXPECT_EQ(ErrorOf([&] { record = os->ReadRecord(1); }), row.error);
        EXPECT_EQ(record.empty(), row.status == 0x6a83);
    }
}

}  // namespace
}  // namespace tul
