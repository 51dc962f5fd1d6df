/*
 * Drives the ABACOS layer against a simulated card and checks what it sends, what the card keeps
 * and which errors come back. The first tests need no card and compare templates, PIN blocks,
 * status words and chip data with fixed values. The others open or personalise a card through the
 * rig, and most select the PKCS#15 application before they use its PINs, files or keys. Recorded
 * commands show the order and number of steps, injected faults make a chosen command fail, and a
 * reopened card shows what has lasted beyond the session.
 */
#include "lib/os/abacos/abacos_os.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/status_words.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/abacos/abacos_hal.h"
#include "lib/os/abacos/abacos_settings.h"
#include "lib/pkcs15/model/token_info.h"
#include "sim/abacos/abacos_card.h"
#include "sim/core/fault.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;

constexpr auto kCardPin = "1357924680";
constexpr uint16_t kKeyDF = 0xA081;

struct AbacosRig : test::StarcosRig {
    AbacosRig() : StarcosRig("abacos-blank") {}

    std::unique_ptr<ABACOS> Open() { return Reconnect<ABACOS>(); }

    // Returns a second session on the same card, so a test starts without any login that the
    // installation needed and has to verify the PIN itself.
    std::unique_ptr<ABACOS> Personalised() {
        auto os = Open();
        os->InstallPKCS15Profile(Values());
        return Open();
    }

    // The card PIN has ten digits, but its format 2 block holds eight, so the card compares
    // 13579246.
    static ABACOSValues Values() {
        return {.cardPin = kCardPin, .soPin = Blob("87654321"), .userPin = Blob("123456"), .label = "Mine"};
    }
};

/// The PUT DATA commands among those that the card was sent.
std::vector<std::string> PutData(const sim::Card& card) {
    std::vector<std::string> objects;
    for (const std::string& command : card.Commands()) {
        // The byte after this prefix is P2, the tag of the object: 7b for an environment, c8 for a
        // PIN and c7 for an RSA key.
        if (command.starts_with("00da01")) objects.push_back(command);
    }
    return objects;
}

// Builds the PKCS#1 v1.5 signature block by hand, since the card is given the padded block and not
// the message. With size 256 the DigestInfo takes 19 + 32 = 51 bytes, so the block is filled with
// FF up to 204 bytes, then come the 00 separator and the DigestInfo.
Blob Pkcs1Block(size_t size, ByteView message) {
    Blob digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    const Blob digestInfo = hex2blob("3031300d060960864801650304020105000420") + digest;
    Blob block{0x00, 0x01};
    block.resize(size - digestInfo.size() - 1, 0xFF);
    block.push_back(0x00);
    return block + digestInfo;
}

// The command layer and its templates

TEST(ABACOSHAL, BuildsTheTemplatesOfTheCard) {
    // The size 48 appears as 0030 under tag 80 and the file ID under tag 83. The next case has an
    // ID that ends in a 00 byte, which must not be lost.
    EXPECT_EQ(ABACOSHAL::createFCP4TransparentEF(0x5031, 0x20, 0, 48), hex2blob("621D80020030820101830250318501008800"
                                                                                "8A01038C087FFFFF00FFFFFF00"));
    EXPECT_EQ(ABACOSHAL::createFCP4TransparentEF(0x5600, 0x20, 0, 48), hex2blob("621D80020030820101830256008501008800"
                                                                                "8A01038C087FFFFF00FFFFFF00"));
    // The slice leaves the access rule behind tag 8C. 7F sets seven bits, so seven condition bytes
    // follow, and the last one guards reading. With 0x10 it is 00 and reading is free; with 0x11
    // it is 12, the same condition as for the protected changes.
    EXPECT_EQ(ABACOSHAL::createFCP4TransparentEF(0xA200, 0x10, 2, 1).slice(23), hex2blob("7F12FF00FFFF1200"));
    EXPECT_EQ(ABACOSHAL::createFCP4TransparentEF(0xA200, 0x11, 2, 1).slice(23), hex2blob("7F12FF00FFFF1212"));
    EXPECT_EQ(ABACOSHAL::createFCP4KeyDF(0xA081, 0x0400), hex2blob("62128201388302A0818A0103C10204008C024000"));
    // The first argument is the environment's number under tag 83, the second follows the FF, and
    // 0x82 lands in the last byte but one. Tag 87 has a fixed length of 13 bytes, so unused places
    // are filled with 00.
    EXPECT_EQ(ABACOSHAL::createSETemplate(1, 2, 0, 0x82), hex2blob("7B14830101AB00870D0000000000FF02000000008200"));
    EXPECT_EQ(ABACOSHAL::createSETemplate(2, 2, 0, 0), hex2blob("7B14830102AB00870D0000000000FF02000000000000"));

    const Blob generation = ABACOSHAL::createRSAGenerationTemplate(2, 2048, 1);
    EXPECT_EQ(generation.size(), 39u);
    EXPECT_EQ(generation.slice(31), hex2blob("870608"
                                             "00FFF40400"));

    // Leading zeros don't count: 00010001 is 2^16 + 1, which has 17 bits, and a number of zero
    // bytes alone has none.
    EXPECT_EQ(ABACOSHAL::BitLength(hex2blob("00010001")), 17);
    EXPECT_EQ(ABACOSHAL::BitLength(hex2blob("0000")), 0);
    EXPECT_EQ(ErrorOf([] { ABACOSHAL::createFCP4TransparentEF(0x5031, 0x20, 0, 0); }),
              "ABACOS does not support 0-sized files");
}

// The object starts with the P2 tag C7. The 00 after it opens an extended Lc, whose two length
// bytes count everything behind the first four; two primes of 128 bytes and an exponent of 256 are
// far more than a single length byte can express.
TEST(ABACOSHAL, PutsALongImportTemplateIntoAnExtendedLc) {
    const Blob prime = Blob{0xC1} + Blob(127, 0x11);
    const Blob d = Blob{0x9A} + Blob(255, 0x22);
    const Blob object = ABACOSHAL::createRSAImportTemplate(2, prime, prime, d, hex2blob("010001"), 1);
    ASSERT_EQ(object.slice(0, 2), hex2blob("C700"));
    EXPECT_EQ(blob2short(object.slice(2, 2)), object.size() - 4);
    EXPECT_NE(AsText(object).find(AsText(hex2blob("8706080000110400"))), std::string::npos);
    // The prime starts with C1, so its DER INTEGER needs a 00 in front to stay positive and is 129
    // bytes long, hence 81 81.
    EXPECT_NE(AsText(object).find(AsText(hex2blob("02818100C1"))), std::string::npos);
    // A private exponent that happens to start with 0 still names a key of 2048 bits.
    const Blob shortD = ABACOSHAL::createRSAImportTemplate(2, prime, prime, Blob(255, 0x22), hex2blob("010001"), 1);
    EXPECT_NE(AsText(shortD).find(AsText(hex2blob("8706080000110400"))), std::string::npos);
}

// The first byte is 2 and the number of digits, then come the digits, and F fills the rest of the
// eight bytes. Ten digits are cut to eight, so the header is 28.
TEST(ABACOSHAL, EncodesUpToEightDigitsAsFormatTwo) {
    EXPECT_EQ(ABACOSHAL::createFormat2Pin("1234"), hex2blob("241234FFFFFFFFFF"));
    EXPECT_EQ(ABACOSHAL::createFormat2Pin("1357924680"), hex2blob("2813579246FFFFFF"));
    EXPECT_EQ(ABACOSHAL::createFormat2Pin(""), hex2blob("20FFFFFFFFFFFFFF"));
    EXPECT_EQ(ErrorOf([] { ABACOSHAL::createFormat2Pin("1234a678"); }), "format2 pin only supports numeric pins");
    // The cut comes before the check for digits, so a ninth character that is no digit does no
    // harm.
    EXPECT_EQ(ABACOSHAL::createFormat2Pin("12345678x"), hex2blob("2812345678FFFFFF"));
}

// 63Cx carries the tries in its last digit and 6983 means none are left. 9000 holds no count and
// is given as 127, while an unrelated status gives -1. Callers must not take 127 for a real number
// of tries.
TEST(ABACOSHAL, TellsTriesFromTheStatusWord) {
    for (const auto& [status, tries] :
         {std::pair<StatusWord, int>{0x63C3, 3}, {0x63C0, 0}, {0x9000, 127}, {0x6983, 0}, {0x6A88, -1}}) {
        EXPECT_EQ(ABACOSRetriesFromSW(status), tries) << std::hex << status;
    }
}

// The card gives the modulus as plain unsigned bytes. C3 has its high bit set, so the DER INTEGER
// gets a 00 in front, without which it would read as negative; the exponent 010001 needs none.
TEST(ABACOSHAL, MakesAPositiveKeyOfThePublicKeyTemplate) {
    const Blob modulus = Blob{0xC3} + Blob(127, 0x01);
    const BERCoder key =
        BERCoder::Decode(ABACOSHAL::ParsePublicKey(hex2blob("7F498188818180") + modulus + hex2blob("8203010001")));
    EXPECT_EQ(key[0].getValue(), Blob{0x00} + modulus);
    EXPECT_EQ(key[1].getValue(), hex2blob("010001"));
}

TEST(ChipInfo, DecodesTheProductionData) {
    const ChipInfo st19 =
        DecodeChipInfo(hex2blob("210001"
                                "00150F00A1A2A3A4A5"));
    EXPECT_EQ(st19.manufacturer, "ST-Microelectronics");
    EXPECT_EQ(st19.chipFamily, "ST19");
    EXPECT_EQ(st19.eepromSize, 256);
    EXPECT_EQ(st19.ramSize, 262150);
    EXPECT_EQ(st19.hardware,
              (std::vector<std::string>{"DES Accelerator", "RSA Accelerator", "ECC Accelerator", "AES Accelerator"}));
    // The last five bytes are handed on undecoded.
    EXPECT_EQ(st19.flags, hex2blob("A1A2A3A4A5"));

    const ChipInfo st16 =
        DecodeChipInfo(hex2blob("200000"
                                "00F8FF00A1A2A3A4A5"));
    EXPECT_EQ(st16.chipFamily, "ST16");
    // The list stays empty although this sample has FF where the ST19 one has 0F, so those bits
    // are read as accelerators for the ST19 and not for this family. The loop below holds makers
    // 22 and 23 to the same rule.
    EXPECT_TRUE(st16.hardware.empty());
    EXPECT_EQ(st16.ramSize, 2);
    EXPECT_EQ(DecodeChipInfo(hex2blob("510000"
                                      "00000000A1A2A3A4A5"))
                  .manufacturer,
              "manufacturer unknown");
    for (const auto& [maker, family] : {std::pair{"22", "ST22"}, std::pair{"23", ""}}) {
        const ChipInfo chip = DecodeChipInfo(hex2blob(std::string(maker) + "000100150F00A1A2A3A4A5"));
        EXPECT_EQ(chip.chipFamily, family) << maker;
        EXPECT_TRUE(chip.hardware.empty()) << maker;
    }
    // Five bytes instead of twelve are refused before anything is decoded.
    EXPECT_EQ(ErrorOf([] { DecodeChipInfo(hex2blob("2100010015")); }), "bad size");
}

// Against the card

TEST(ABACOS, InstallsPkcs15AndSignsWithAGeneratedKey) {
    AbacosRig rig;
    auto os = rig.Open();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetName(), "ABACOS");
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);
    EXPECT_EQ(os->GetChipInfo().chipFamily, "ST19");
    EXPECT_EQ(os->GetChipInfo().hardware.size(), 4u);

    // Drops the commands of the first session, so that the count below starts with the
    // installation.
    rig.card.ForgetCommands();
    os = rig.Personalised();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    // The environments of the user PIN and of the SO PIN, each before its PIN, then the application's key.
    const auto installed = PutData(rig.card);
    ASSERT_EQ(installed.size(), 5u);
    // Behind the header 00da01 this is exactly what createSETemplate(2, 2, 0, 0) gives above: a
    // template begins with its own P2 tag and length. The environment for the SO PIN has number 03
    // instead of 02.
    EXPECT_EQ(installed[0], "00da017b14830102ab00870d0000000000ff02000000000000");
    EXPECT_TRUE(installed[1].starts_with("00da01c8")) << installed[1];
    EXPECT_EQ(installed[2], "00da017b14830103ab00870d0000000003ff03000000000000");
    EXPECT_TRUE(installed[3].starts_with("00da01c8")) << installed[3];
    EXPECT_TRUE(installed[4].starts_with("00da01c7")) << installed[4];

    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    os->VerifyUserPin(Blob("123456"));
    rig.card.ForgetCommands();
    os->GenerateRSAKeyPair(kKeyDF, 2048);
    // The key's template goes before its environment.
    const auto generated = PutData(rig.card);
    ASSERT_EQ(generated.size(), 2u);
    EXPECT_TRUE(generated[0].starts_with("00da01c7")) << generated[0];
    EXPECT_TRUE(generated[1].starts_with("00da017b")) << generated[1];
    // The public key is read by the key number derived from the DF's ID, and comes as a sequence
    // of modulus and exponent.
    const BERCoder key = BERCoder::Decode(os->ReadPublicKeyObj(ABACOSKeyNumber(kKeyDF)));
    const auto publicKey = test::OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue());

    // ComputeDigitalSignature takes no key argument, so the key's DF has to be selected first.
    ABACOSHAL::SelectDF(os->GetCardAccess(), kKeyDF);
    const Blob message("to be signed");
    const Blob signature = os->ComputeDigitalSignature(Pkcs1Block(256, message));
    EXPECT_TRUE(publicKey.Verifies("SHA256", message, signature));
    // The card takes a block one byte short of the modulus as one with a leading 00.
    EXPECT_EQ(os->ComputeDigitalSignature(Pkcs1Block(256, message).slice(1)), signature);
}

// The key comes from OpenSSL, so its public half is known without reading it back, and a signature
// that verifies shows that all the imported parts arrived intact.
TEST(ABACOS, ImportsAKeyThatSignsAsOpenSslDoes) {
    AbacosRig rig;
    auto os = rig.Personalised();
    const auto key = test::OpenSslKey::Rsa(1024);
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    os->VerifyUserPin(Blob("123456"));
    rig.card.ForgetCommands();
    os->ImportRSAKeyPair(kKeyDF, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("d"),
                         key.Number("e"));
    // Unlike generation, the environment goes first.
    const auto imported = PutData(rig.card);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_TRUE(imported[0].starts_with("00da017b")) << imported[0];
    EXPECT_TRUE(imported[1].starts_with("00da01c7")) << imported[1];
    ABACOSHAL::SelectDF(os->GetCardAccess(), kKeyDF);
    const Blob message("imported");
    // The block has to be as long as the modulus, here 1024 / 8 = 128 bytes.
    const Blob signature = os->ComputeDigitalSignature(Pkcs1Block(128, message));
    EXPECT_TRUE(key.Verifies("SHA256", message, signature));
}

TEST(ABACOS, WritesTransparentFilesThatNeedThePinToChange) {
    AbacosRig rig;
    auto os = rig.Personalised();
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    // The application is selected but no PIN verified, so the card refuses at the creation of the
    // file, and nothing is written.
    EXPECT_EQ(CardErrorOf([&] { os->WriteTransparentEF(0xA200, Blob("value"), false); }),
              "access denied, ABACOSHAL::CreateFile, 6982");

    os->VerifyUserPin(Blob("123456"));
    // 600 bytes make parts of 255, 255 and 90. They start at 0, 255 and 510, which are the offsets
    // 0000, 00ff and 01fe in the commands, and the last length 5a is 90.
    const Blob large(600, 0x3C);
    rig.card.ForgetCommands();
    os->WriteTransparentEF(0xA200, large, true);
    // In parts of 255 bytes.
    EXPECT_EQ(rig.card.CountCommands("00d6"), 3u);
    EXPECT_EQ(rig.card.CountCommands("00d60000ff"), 1u);
    EXPECT_EQ(rig.card.CountCommands("00d600ffff"), 1u);
    EXPECT_EQ(rig.card.CountCommands("00d601fe5a"), 1u);
    os->WriteTransparentEF(0xA201, Blob(512, 0x11), false);
    rig.card.ForgetCommands();
    EXPECT_EQ(os->ReadBinary(uint16_t{0xA200}), large);
    // A short answer ends the file; one of 256 bytes at its end leaves it to the card to say so.
    EXPECT_EQ(rig.card.CountCommands("00b0"), 3u);
    rig.card.ForgetCommands();
    EXPECT_EQ(os->ReadBinary(uint16_t{0xA201}), Blob(512, 0x11));
    EXPECT_EQ(rig.card.CountCommands("00b0"), 3u);

    // Empty contents remove the file instead of leaving it at length zero, a size for which
    // createFCP4TransparentEF refuses to build a template.
    os->WriteTransparentEF(0xA200, {}, false);
    EXPECT_EQ(CardErrorOf([&] { os->ReadBinary(uint16_t{0xA200}); }),
              "file not found or reached last ADF with partial DF-Name, ABACOSHAL::SelectEF, 6a82");

    // A private file can't be read without the PIN.
    os = rig.Open();
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    os->VerifyUserPin(Blob("123456"));
    os->WriteTransparentEF(0xA202, Blob("secret"), true);
    // A new session has lost the login, while the file stays on the card.
    os = rig.Open();
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    EXPECT_EQ(CardErrorOf([&] { os->ReadBinary(uint16_t{0xA202}); }), "acces denied, ABACOSHAL::ReadBinary, 6982");
}

// Emptying a file deletes it; a deletion that does not happen is no success, whether the card refuses it or is gone.
TEST(ABACOS, ReportsTheFailedDeletionOfAFileThatIsEmptied) {
    // The first two cases are answers of the card and end in its status word. In the third the
    // card is pulled, so the error comes from the PC/SC layer with that layer's code.
    const std::pair<sim::Fault, std::string> cases[] = {
        {sim::fault::Status(sw::SecurityNotSatisfied), "access denied, ABACOSHAL::DeleteFile, 6982"},
        {sim::fault::Status(sw::MemoryFailure), "error writing to EEPROM, ABACOSHAL::DeleteFile, 6581"},
        {sim::fault::Pull(), "PCSC driver failed, PCSCAccess::SendCard, 80100069"},
    };
    for (const auto& [fault, outcome] : cases) {
        SCOPED_TRACE(outcome);
        AbacosRig rig;
        auto os = rig.Personalised();
        os->SelectApp(hex2blob(pkcs15::kApplicationId));
        os->VerifyUserPin(Blob("123456"));
        os->WriteTransparentEF(0xA200, Blob("value"), false);
        // The fault is set after the first write, so it meets the deletion that the empty contents
        // cause.
        rig.card.InjectOn(iso7816::kDeleteFile, fault);
        const std::string error = CardErrorOf([&] { os->WriteTransparentEF(0xA200, {}, false); });
        EXPECT_EQ(error, outcome);
        rig.card.ClearFaults();
        // A pulled card has to be back in the reader before it can be opened again; the other two
        // cases go through the same step. The read that follows proves that the old contents
        // survived.
        rig.reader.Reinsert();
        os = rig.Open();
        os->SelectApp(hex2blob(pkcs15::kApplicationId));
        EXPECT_EQ(os->ReadBinary(uint16_t{0xA200}), Blob("value"));
    }
}

// Only a file that the card does not find has nothing to remove: the write or the key goes on in its place. Any
// other answer, a file there but deactivated among them, is the caller's.
TEST(ABACOS, PassesOverTheRemovalOfOnlyAFileThatIsNotThere) {
    // One answer to the SELECT that looks for an old file or key, with the outcome expected for a
    // file write and for a key generation.
    struct Case {
        uint16_t select;
        std::string write;
        std::string key;
    };
    const Case cases[] = {
        {sw::FileNotFound, "no error", "no error"},
        {sw::ReferenceNotFound, "no error", "no error"},
        {sw::IncorrectP1P2, "illegal parameters P1 P2, ABACOSHAL::SelectEF, 6a86",
         "illegal parameters P1 P2, ABACOSHAL::SelectDF, 6a86"},
        {0x6283, "file is deactivated (but selected), ABACOSHAL::SelectEF, 6283",
         "file is deactivated (but selected), ABACOSHAL::SelectDF, 6283"},
    };
    for (const auto& [select, write, key] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << select);
        AbacosRig rig;
        auto os = rig.Personalised();
        os->SelectApp(hex2blob(pkcs15::kApplicationId));
        os->VerifyUserPin(Blob("123456"));
        // The prefix is the whole SELECT for the EF A200, with P1 02, so the selection of other
        // files is left alone. The key case uses P1 01, which selects a DF.
        rig.card.InjectOn("00a4020c02a200", sim::fault::Status(select));
        EXPECT_EQ(CardErrorOf([&] { os->WriteTransparentEF(0xA200, Blob("value"), false); }), write);
        rig.card.InjectOn("00a4010c02a081", sim::fault::Status(select));
        EXPECT_EQ(CardErrorOf([&] { os->GenerateRSAKeyPair(kKeyDF, 1024); }), key);
    }
}

TEST(ABACOS, RefusesWhatTheLayerCanNotTake) {
    AbacosRig rig;
    auto os = rig.Personalised();
    rig.card.ForgetCommands();
    auto values = AbacosRig::Values();
    // The refusal has to come before any change, so the recorded commands may hold no more than
    // the two selections of the probe.
    EXPECT_EQ(ErrorOf([&] { os->InstallPKCS15Profile(values); }), "profile can only be created on an empty card");
    // The application, and then its life cycle status.
    EXPECT_EQ(rig.card.Commands(),
              (std::vector<std::string>{"00a4040c0ca000000063504b43532d3135", "00a404040ca000000063504b43532d313500"}));

    values.userPin = Blob("123");
    // The card still has its profile, yet the PIN's length is what is reported: values are checked
    // before the card is probed. The closing 0 stands where a card's status word would, as no
    // command has failed.
    EXPECT_EQ(CardErrorOf([&] { os->InstallPKCS15Profile(values); }),
              "wrong pin length (user pin), ABACOS::Install_zrProfile, 0");
    values = AbacosRig::Values();
    // One above the largest count, as a status word 63Cx has room for 15 at most.
    values.retryCounter = 16;
    EXPECT_EQ(ErrorOf([&] { os->InstallPKCS15Profile(values); }), "bad retry counter");

    // Only 9000 is success.
    rig.card.InjectOn("00a4000c", sim::fault::Status(0x9001));
    EXPECT_EQ(CardErrorOf([&] { os->SelectMF(); }), "unexpected error, ABACOSHAL::SelectMF, 9001");
    EXPECT_EQ(os->GetUserPinTries(), 3);
}

TEST(ABACOS, EraseWithAWrongCardPinChangesNothing) {
    AbacosRig rig;
    auto os = rig.Personalised();
    rig.card.ForgetCommands();
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("24681357")); }),
              "verification failed, ABACOSHAL::Verify, 63c2");
    // No deletion may go out before the card PIN has been accepted, or a wrong PIN would cost the
    // user files.
    EXPECT_EQ(rig.card.CountCommands("00e4"), 0u);
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);

    // The right one takes the profile and gives the card its delivery PIN back, for the next installation.
    os->Erase_Profile(Blob(kCardPin));
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);
    os->InstallPKCS15Profile(AbacosRig::Values());
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::PKCS15);
}

TEST(ABACOS, PassesOnTheCardErrorOfItsProfileProbeAndInstallsNothingOverTheProfile) {
    // Only a missing application makes a card blank. One that answers otherwise keeps its profile and its card PIN's
    // tries, and the caller hears the card's error.
    const std::pair<uint16_t, const char*> answers[] = {
        {sw::NoDiagnosis, "6f00"}, {sw::MemoryFailure, "6581"}, {sw::ConditionsNotSatisfied, "6985"}};
    for (const auto& [status, code] : answers) {
        AbacosRig rig;
        auto os = rig.Personalised();
        // The snapshot is compared as a whole, so a lost PIN try would show as well as a changed
        // file.
        const sim::Bytes before = rig.card.Snapshot();
        // The fault is set for two selections, one for each of the calls below, so the later Open
        // meets the card's true answer.
        rig.card.InjectOn("00a4040c", sim::fault::Status(status), 2);
        EXPECT_EQ(CardErrorOf([&] { os->GetTokenProfileType(); }),
                  std::string("error select AID, SCardOS::SelectFile, ") + code);
        EXPECT_EQ(CardErrorOf([&] { os->InstallPKCS15Profile(AbacosRig::Values()); }),
                  std::string("error select AID, SCardOS::SelectFile, ") + code);
        EXPECT_TRUE(rig.card.Snapshot() == before) << code;
        EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::PKCS15) << code;
    }
}

TEST(ABACOS, WritesTheTokenInfoOfItsValues) {
    // One run gives label and serial number, the other leaves both empty to get the defaults.
    for (const bool given : {true, false}) {
        AbacosRig rig;
        auto os = rig.Open();
        auto values = AbacosRig::Values();
        if (!given) values.label.clear();
        if (given) values.serialNumber = Blob("1234");
        os->InstallPKCS15Profile(values);
        os = rig.Open();
        // Without a given serial number the profile takes the chip's own, written as hexadecimal
        // text, so the raw bytes are read here for comparison.
        const Blob chipSerial = ABACOSHAL::GetData(os->GetCardAccess(), 0x91);
        os->SelectApp(hex2blob(pkcs15::kApplicationId));
        PKCS15TokenInfo info;
        info.Import(os->ReadBinary(uint16_t{0x5032}));
        EXPECT_EQ(info.version, Blob("1.0"));
        EXPECT_EQ(info.manufacturerID, Blob("ABACOS"));
        // Given values end in a 00 byte.
        EXPECT_EQ(info.serialNumber, given ? Blob("1234") + Blob{0x00} : Blob(blob2hex(chipSerial)));
        EXPECT_EQ(info.label, given ? Blob("Mine") + Blob{0x00} : Blob("ABACOS PKCS#15 Profile"));
    }
}

TEST(ABACOS, ChangesAndUnblocksItsPins) {
    AbacosRig rig;
    auto os = rig.Personalised();
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    // The SO PIN changes first, so that the steps below can tell whether its new value is the one
    // in force.
    os->ChangeSOPin(Blob("87654321"), Blob("11223344"));
    // A wrong old PIN takes one of the three tries and leaves the user PIN as it was.
    EXPECT_EQ(CardErrorOf([&] { os->ChangeUserPin(Blob("87654321"), Blob("654321")); }),
              "verification failed, ABACOSHAL::Verify, 63c2");
    EXPECT_EQ(os->GetUserPinTries(), 2);
    // 127 is what 9000 is turned into, not a count. After the failed unblocking below the card
    // gives a count again, 9.
    EXPECT_EQ(os->GetSOPinTries(), 127);
    EXPECT_EQ(CardErrorOf([&] { os->UnlockUserPin(Blob("123456"), Blob("654321")); }),
              "verification failed, ABACOSHAL::Verify, 63c9");
    EXPECT_EQ(os->GetSOPinTries(), 9);
    // The new SO PIN sets a user PIN, and the next line can change it only if that value has
    // arrived.
    os->UnlockUserPin(Blob("11223344"), Blob("654321"));
    os->ChangeUserPin(Blob("654321"), Blob("1111"));
    os = rig.Open();
    os->SelectApp(hex2blob(pkcs15::kApplicationId));
    // There is nothing to compare here: a wrong PIN would throw and fail the test.
    os->VerifyUserPin(Blob("1111"));
}

TEST(ABACOS, InstallsOnACardWhoseCardPinAnInstallationCutShortHasSet) {
    AbacosRig rig;
    auto os = rig.Open();
    // Presents the delivery PIN as the old one, so it works only while that PIN is in force. The
    // erasure further down gives it back, which is what lets the second call succeed.
    const auto setCardPin = [&](std::string_view pin) {
        ABACOSHAL::SelectMF(os->GetCardAccess());
        ABACOSHAL::ChangeReferenceData(os->GetCardAccess(), ABACOS::kCardPin,
                                       ABACOSHAL::createFormat2Pin(abacos::DeliveryCardPin()),
                                       ABACOSHAL::createFormat2Pin(pin));
    };
    setCardPin(kCardPin);
    // The card PIN already has the value that the installation would set, as after a run that
    // stopped early, and the installation has to accept that.
    os->InstallPKCS15Profile(AbacosRig::Values());
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    os->Erase_Profile(Blob(kCardPin));

    // Another card PIN fails, and the VERIFY does not take the last try.
    setCardPin("24681357");
    // Three tries are there at first. The change from the delivery PIN takes one and the VERIFY
    // with the given PIN another, which leaves 63c1.
    EXPECT_EQ(CardErrorOf([&] { os->InstallPKCS15Profile(AbacosRig::Values()); }),
              "verification failed, ABACOSHAL::Verify, 63c1");
    rig.card.ForgetCommands();
    EXPECT_EQ(CardErrorOf([&] { os->InstallPKCS15Profile(AbacosRig::Values()); }),
              "login failed, ABACOSHAL::ChangeReferenceData, 63c0");
    // The second attempt loses the last try to the change itself, and no VERIFY follows it.
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Empty);
}

// A failed installation or erasure ends with the MF selected; the caller hears the failed step's own error, also where
// the card refuses that selection.
TEST(ABACOS, SelectsTheMFAfterAFailedInstallationOrErasureAndPassesOnTheFirstError) {
    // Each row refuses one kind of command in the middle of the operation. Installation needs a
    // blank card and erasure a personalised one.
    const struct {
        const char* operation;
        bool personalised;
        const char* refused;
        std::function<void(ABACOS&)> run;
        std::string error;
    } cases[] = {
        {"install", false, "00da01", [](ABACOS& os) { os.InstallPKCS15Profile(AbacosRig::Values()); },
         "error writing to EEPROM, ABACOSHAL::PutData, 6581"},
        {"erase", true, "00e4", [](ABACOS& os) { os.Erase_Profile(Blob(kCardPin)); },
         "error writing to EEPROM, ABACOSHAL::DeleteFile, 6581"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.operation);
        AbacosRig rig;
        auto os = row.personalised ? rig.Personalised() : rig.Open();
        const sim::Bytes before = rig.card.Snapshot();
        rig.card.InjectOn(row.refused, sim::fault::Status(sw::MemoryFailure));
        rig.card.ForgetCommands();
        EXPECT_EQ(CardErrorOf([&] { row.run(*os); }), row.error);
        // The number of commands up to and including the closing selection of the MF, which the
        // second run uses to hit that very command.
        const size_t sent = rig.card.CountCommands();
        ASSERT_GT(sent, 0u);
        EXPECT_EQ(rig.card.Commands().back(), "00a4000c");

        // The same state gives the same sequence of commands, so a fault after sent - 1 of them
        // falls on the last one. Both faults are set after Open, so that its commands don't count.
        // The MF selection now fails with 6f00, but the error of the first failed step must still
        // be the one reported.
        rig.card.Restore(before);
        os = rig.Open();
        rig.card.InjectOn(row.refused, sim::fault::Status(sw::MemoryFailure));
        rig.card.InjectAfter(sent - 1, sim::fault::Status(sw::NoDiagnosis));
        EXPECT_EQ(CardErrorOf([&] { row.run(*os); }), row.error);
    }
}

TEST(ABACOS, CountsFreeMemoryOnce) {
    AbacosRig rig;
    auto os = rig.Open();
    rig.card.ForgetCommands();
    const int32_t free = os->GetFreeMemory();
    EXPECT_GT(free, 0);
    // The second call is answered without asking the card again, so GET DATA is sent once.
    EXPECT_EQ(os->GetFreeMemory(), free);
    EXPECT_EQ(rig.card.CountCommands("00ca0180"), 1u);
    // These limits agree with the refusals above: a user PIN of 3 digits is too short, and a retry
    // counter of 16 too large.
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::PKCS15, ProfileParameterKind::UserPin), (SizeRange{4, 16}));
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::PKCS15, ProfileParameterKind::RetryCounter), (SizeRange{1, 15}));
}

}  // namespace
}  // namespace tul
