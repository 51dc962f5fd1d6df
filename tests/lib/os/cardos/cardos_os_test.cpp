#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/encoding/info_records.h"
#include "lib/core/ber_coder.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/tables/library.h"
#include "tests/lib/os/cardos/scripted_card.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;
using test::kAdministration;
using test::kManufacturing;
using test::kOperational;
using test::Phase;
using test::ScriptedCard;
using test::Version;

constexpr auto kSelectMF = "00a4000c023f00";

/// A card OS over a scripted card; the script outlives it.
template <class OS>
struct Scripted {
    explicit Scripted(std::initializer_list<ScriptedCard::Step> construction = {})
        : Scripted(std::vector<ScriptedCard::Step>(construction)) {}
    explicit Scripted(const std::vector<ScriptedCard::Step>& construction) {
        auto access = std::make_unique<ScriptedCard>();
        card = access.get();
        for (const ScriptedCard::Step& step : construction) card->Expect({step});
        os = std::make_unique<OS>(std::move(access));
    }
    ~Scripted() { EXPECT_TRUE(card->Done()) << "commands that were not sent"; }

    ScriptedCard* card;
    std::unique_ptr<OS> os;
};

/// What a CardOS V4.2 card with the zr store answers its card OS object as it is made: the token information's EF
/// has `size` bytes (four hexadecimal digits, below 0x100), and `read` is the answer to their reading.
std::vector<ScriptedCard::Step> ZrStoreV4(const std::string& size, const std::string& read) {
    return {Version("c806"),
            Phase(kOperational),
            {kSelectMF, "9000"},
            {"00a4010002200000", "9000"},
            {"00a4010002200100", "9000"},
            {"00a4020002000200", "9000"},
            {"00a4020002000200", "62078002" + size + "820101" + "9000"},
            {"00b00000" + size.substr(2), read}};
}

/// A CardOS V4.2 card that holds the zr profile: its token information begins with its record's tag.
Scripted<CardOS_V4> ZrCardV4() {
    return Scripted<CardOS_V4>(ZrStoreV4("0004", "300200009000"));
}

TEST(CardOS, NamesTheVersionsOfItsTable) {
    const std::pair<const char*, const char*> m4[] = {
        {"c802", "CardOS M4"}, {"c803", "CardOS M4.01"}, {"c804", "CardOS M4.01a"}, {"c805", ""}};
    for (const auto& [bytes, name] : m4) {
        Scripted<CardOS_M4> chip;
        chip.card->Expect({Version(bytes)});
        if (std::string(bytes) == "c804") chip.card->Expect({Version(bytes), {"00ca019600", "01020a9000"}});
        EXPECT_EQ(chip.os->GetName(), name);
    }
    Scripted<CardOS_M4> ec;
    ec.card->Expect({Version("c804"), Version("c804"), {"00ca019600", "0102c09000"}});
    EXPECT_EQ(ec.os->GetName(), "CardOS M4.01a EC");
    ec.card->Expect({Version("c904")});
    EXPECT_EQ(CardErrorOf([&] { ec.os->GetName(); }), "error GET DATA, CardOS_M4::CheckVersion, 0");

    auto v4 = ZrCardV4();
    v4.card->Expect({Version("c80a")});
    EXPECT_EQ(v4.os->GetName(), "CardOS V4.2B");
    EXPECT_EQ(v4.os->GetName(), "CardOS V4.2B");  // Without asking again.
    EXPECT_EQ(v4.os->StoredProfileType(), TokenProfileType::Corporate);

    auto access = std::make_unique<ScriptedCard>();
    access->Expect({Version("c80e")});
    EXPECT_EQ(ErrorOf([&] { CardOS_V4 unknown(std::move(access)); }), "unknown CardOS Version");
}

// An M4.01a that can't be asked for its package counts as one without the elliptic-curve package.
TEST(CardOS, NamesAnM401aWhosePackageCanNotBeAskedWithoutTheCurves) {
    const std::pair<const char*, std::vector<ScriptedCard::Step>> cases[] = {
        {"package refused", {Version("c804"), Version("c804"), {"00ca019600", "6a88"}}},
        {"package too short", {Version("c804"), Version("c804"), {"00ca019600", "01029000"}}},
        {"version unreadable", {Version("c804"), Version("c904")}},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        Scripted<CardOS_M4> chip;
        for (const ScriptedCard::Step& step : script) chip.card->Expect({step});
        EXPECT_EQ(chip.os->GetName(), "CardOS M4.01a");
    }
}

// The zr store counts as the corporate profile once its token information is written, whatever the fields of the
// record that a program wrote there; an EF that a pull left unwritten, or one that the card will not show, is a store
// cut short. A card that fails the read may hold the record: that is told.
TEST(CardOSV4, TakesAZrStoreForTheProfileOnlyOnceItsTokenInformationIsWritten) {
    TokenInfoRecord theirs;
    theirs.label = "Their card";
    theirs.serialNumber = "0042";
    theirs.userPinMinLength = 8;
    theirs.userPinChangeDate = TokenInfoRecord::kMustChange;
    Blob file = theirs.Export();
    file.resize(0x70);  // The rest of the EF stays as it was made.
    const struct {
        const char* name;
        std::string read;
        std::string outcome;
    } rows[] = {
        {"written", blob2hex(file) + "9000", "corporate"},
        {"unwritten", blob2hex(Blob(0x70)) + "9000", "unknown"},
        {"refused", "6982", "unknown"},
        {"failed", "6f00", "device failure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto access = std::make_unique<ScriptedCard>();
        for (const ScriptedCard::Step& step : ZrStoreV4("0070", row.read)) access->Expect({step});
        std::string outcome;
        const std::string error = test::DeviceFailureOf([&] {
            const ScriptedCard& card = *access;
            const CardOS_V4 os(std::move(access));
            outcome = os.StoredProfileType() == TokenProfileType::Corporate ? "corporate" : "unknown";
            EXPECT_TRUE(card.Done());
        });
        EXPECT_EQ(error == "no error" ? outcome : error, row.outcome);
    }
}

TEST(CardOSV4, OffersItsProfilesAndLargeKeysFromV43OnOrWithThePackageFirst) {
    using enum TokenProfileType;
    EXPECT_THAT(ZrCardV4().os->GetSupportedProfileTypes(),
                testing::ElementsAre(Corporate, PKCS15, CNS, SiemensCNS, KLVD, QvMiniDriver));
    EXPECT_THAT(Scripted<CardOS_M4>().os->GetSupportedProfileTypes(), testing::ElementsAre(Corporate));

    const struct {
        const char* version;
        const char* packages;  // Not asked for when empty.
        size_t maximum;
    } rows[] = {
        {"c806", "e10901041c02c8068f01019000", 2048},
        {"c806", "e10901041c02c8068f0102e10901049000", 1024},
        {"c806", "e10901041c02c8069000", 1024},
        {"c806", "6a88", 0},
        {"c807", "", 2048},
        {"c80a", "", 2048},
        {"c80d", "", 2048},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + row.packages);
        auto v4 = ZrCardV4();
        v4.card->Expect({Version(row.version)});
        if (*row.packages) v4.card->Expect({{"00ca018800", row.packages}});
        if (row.maximum == 0) {
            EXPECT_EQ(CardErrorOf([&] { v4.os->GetRSAKeySizeRange(); }), "load executable error, , 6a88");
            continue;
        }
        const SizeRange range = v4.os->GetRSAKeySizeRange();
        EXPECT_EQ(std::pair(range.min, range.max), std::pair(size_t{512}, row.maximum));
    }
}

TEST(CardOS, SwitchesPhaseOnlyBetweenTheTwoWorkingPhases) {
    Scripted<CardOS_M4> chip;
    chip.card->Expect({Phase(kOperational), {"80100000", "9000"}, Phase(kAdministration)});
    chip.os->SetAdminPhase();
    chip.card->Expect({Phase(kManufacturing), Phase(kAdministration)});
    chip.os->SetAdminPhase();
    chip.os->SetAdminPhase();
    chip.card->Expect({Phase(kOperational), Phase(kAdministration), {"80100000", "9000"}});
    chip.os->SetOperationalPhase();
    chip.os->SetOperationalPhase();

    chip.card->Expect({Phase(kOperational), {"80100000", "9000"}, Phase(kOperational)});
    EXPECT_EQ(ErrorOf([&] { chip.os->SetAdminPhase(); }), "no admin phase");
    chip.card->Expect({Phase(kOperational), {"80100000", "6982"}});
    EXPECT_EQ(CardErrorOf([&] { chip.os->SetAdminPhase(); }),
              "Check life cycle phase OPERATIONAL error, CardOS_M4::SetAdminPhase, 6982");

    // The guard returns the chip to its working phase also when the work fails.
    chip.card->Expect({Phase(kOperational),
                       {"80100000", "9000"},
                       Phase(kAdministration),
                       Phase(kAdministration),
                       {"80100000", "9000"}});
    EXPECT_THROW(
        {
            CardOSAdminPhase admin(*chip.os);
            throw SmartcardException("refused", "here");
        },
        SmartcardException);
}

TEST(CardOS, SignsWithTheCardsFormOfTheBlock) {
    auto v4 = ZrCardV4();
    const Blob shortBlock(128, 0x5A);
    v4.card->Expect({{"002a80868100" + blob2hex(shortBlock) + "00", "01029000"}});
    EXPECT_EQ(v4.os->ComputeDigitalSignature(shortBlock), hex2blob("0102"));
    // The indicator counts: a block of 249 bytes makes 250 bytes of data, too many for a short command.
    const Blob edgeBlock(249, 0x5A);
    v4.card->Expect({{"002a80860000fa00" + blob2hex(edgeBlock) + "0000", "01029000"}});
    EXPECT_EQ(v4.os->ComputeDigitalSignature(edgeBlock), hex2blob("0102"));

    // 257 bytes need an extended command; a refusal with 6700 gets one more zero, and deciphering drops it again.
    const Blob longBlock(256, 0x5A);
    v4.card->Expect({{"002a808600010100" + blob2hex(longBlock) + "0000", "6700"},
                     {"002a80860001020000" + blob2hex(longBlock) + "0000", "00419000"}});
    EXPECT_EQ(v4.os->Decipher(longBlock), hex2blob("41"));
    v4.card->Expect({{"002a80868100" + blob2hex(shortBlock) + "00", "6700"},
                     {"002a8086820000" + blob2hex(shortBlock) + "00", "6982"}});
    EXPECT_EQ(CardErrorOf([&] { v4.os->ComputeDigitalSignature(shortBlock); }),
              "Sign error, CardOSV4::ComputeDigitalSignature, 6982");

    // M4 neither retries nor drops anything.
    Scripted<CardOS_M4> m4;
    m4.card->Expect({{"002a80868100" + blob2hex(shortBlock) + "00", "6700"}});
    EXPECT_EQ(CardErrorOf([&] { m4.os->Decipher(shortBlock); }), "Sign error, CardOSM4::Decipher, 6700");
    m4.card->Expect(
        {{"002a868003010203"
          "00",
          "aabb9000"}});
    EXPECT_EQ(m4.os->Encipher(hex2blob("010203")), hex2blob("aabb"));

    // V4 enciphers 249 bytes in a short command, and 250 in an extended one.
    const Blob shortest(249, 0x11), longer(250, 0x22);
    v4.card->Expect({{"002a8680f9" + blob2hex(shortest) + "00", "aa9000"},
                     {"002a86800000fa" + blob2hex(longer) + "0000", "bb9000"}});
    EXPECT_EQ(v4.os->Encipher(shortest), hex2blob("aa"));
    EXPECT_EQ(v4.os->Encipher(longer), hex2blob("bb"));
}

TEST(CardOS, ReadsAFileInPiecesOfItsSize) {
    const Blob content(300, 0x33);
    const auto piece = [&](size_t offset, size_t size) { return blob2hex(content.slice(offset, size)) + "9000"; };
    auto v4 = ZrCardV4();
    v4.card->Expect({{"00a40200025031"
                      "00",
                      "62078002012c820101"
                      "9000"},
                     {"00b0000070", piece(0, 112)},
                     {"00b0007070", piece(112, 112)},
                     {"00b000e04c", piece(224, 76)}});
    EXPECT_EQ(v4.os->ReadBinary(0x5031), content);

    Scripted<CardOS_M4> m4;
    m4.card->Expect(
        {{"00a40200025031"
          "00",
          "6f0481020000"
          "9000"}});
    EXPECT_EQ(m4.os->ReadBinary(0x5031), Blob());
    m4.card->Expect({{"00a40200025031"
                      "00",
                      "6f03820101"
                      "9000"},
                     {"00b0000000", "41429000"}});
    EXPECT_EQ(m4.os->ReadBinary(0x5031), hex2blob("4142"));
    m4.card->Expect({{"00a40200025031"
                      "00",
                      "6f0481020071"
                      "9000"},
                     {"00b0000070", piece(0, 112)},
                     {"00b0007001", "6b00"}});
    EXPECT_EQ(CardErrorOf([&] { m4.os->ReadBinary(0x5031); }), "error read binary, CardOS_M4::ReadBinary, 6b00");
}

TEST(CardOS, EncodesKeyComponentsWithALengthAndAZero) {
    EXPECT_EQ(CardOS::EncodeKeyComponent(hex2blob("010001")), hex2blob("0400010001"));
    const Blob modulus = Blob{0x80} + Blob(127, 0x01);
    EXPECT_EQ(CardOS::EncodeKeyComponent(Blob{0x00} + modulus), hex2blob("8100") + modulus);
    EXPECT_EQ(CardOS::EncodeKeyComponent(modulus), hex2blob("8100") + modulus);
}

TEST(CardOSM4, GeneratesIntoPlaceholdersOfTheKeysSize) {
    Scripted<CardOS_M4> chip;
    chip.card->AnswerAll(test::PhaseKeeping());
    EXPECT_EQ(ErrorOf([&] { chip.os->GenerateRSAKeyPair(0x4201, 1025); }), "bad key size");
    EXPECT_EQ(ErrorOf([&] { chip.os->GenerateRSAKeyPair(0x4201, 511); }), "bad key size");
    EXPECT_TRUE(chip.card->Sent().empty());

    chip.os->GenerateRSAKeyPair(0x4201, 1023);
    const std::string access = "86080101010101010101";
    const std::string secureMessaging = "8b10" + blob2hex(Blob(16, 0xFF));
    const std::string placeholder = "8f81" + blob2hex(Blob(129, 0xFF));
    EXPECT_THAT(test::WorkCommands(chip.card->Sent()),
                testing::ElementsAre("00e000001f6f1d8102001082033800008302420185030102008609000101010101010101",
                                     "00e00000396f378102012c8203050000830200018503010"
                                     "12c8609000000ffff0000ffff8b18" +
                                         blob2hex(Blob(24, 0xFF)),
                                     "00da016ead830220018508"
                                     "22000c0fffff0000" +
                                         access + secureMessaging + placeholder,
                                     "00da016ead830221018508"
                                     "02000c0fffff0000" +
                                         access + secureMessaging + placeholder,
                                     "00460000082001000100000018"));
    EXPECT_EQ(chip.card->Sent().back(), "80100000");
}

TEST(CardOSV4, GeneratesAShortKeyIntoItsObjectsWithTheEncodedExponentAfterThem) {
    // The data names the modulus and private exponent objects, then gives the exponent when there is one.
    const std::pair<Blob, std::string> rows[] = {{{}, "082001000100100018"},
                                                 {hex2blob("010001"), "0d20010001001000180400010001"}};
    for (const auto& [exponent, data] : rows) {
        SCOPED_TRACE(data);
        auto chip = ZrCardV4();
        chip.card->AnswerAll(test::PhaseKeeping());
        chip.os->GenerateRSAKeyPair(0x4201, 1024, exponent);
        EXPECT_EQ(test::WorkCommands(chip.card->Sent()).back(), "00460000" + data);
    }
}

TEST(CardOSM4, ImportsAKeyWhoseRecordsReadBackAsOpenSslsKey) {
    InitializeLibrary();
    const auto key = test::OpenSslKey::Rsa(1024);
    Scripted<CardOS_M4> chip;
    std::vector<std::string> records;
    chip.card->AnswerAll(test::PhaseKeeping([&](const std::string& command) -> std::string {
        if (command.rfind("00e20000", 0) == 0) records.push_back(command.substr(10));
        if (command.rfind("00b2", 0) == 0) return records.at(command[5] - '1') + "9000";
        return "9000";
    }));
    const Blob n = key.Number("n"), e = key.Number("e");
    chip.os->ImportRSAKeyPair(0x4202, Blob{0x00} + n, key.Number("d"), e);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0],
              "1082"
              "8100" +
                  blob2hex(n));
    EXPECT_EQ(records[1],
              "1105"
              "0400010001");

    // The exponent may come first.
    std::swap(records[0], records[1]);
    const BERCoder read = BERCoder::Decode(chip.os->ReadPublicKeyObj(hex2blob("42020001")));
    EXPECT_EQ(read[0].getValue(), Blob{0x00} + n);
    EXPECT_EQ(read[1].getValue(), Blob{0x00} + e);

    records[0] = records[1];
    EXPECT_EQ(ErrorOf([&] { chip.os->ReadPublicKeyObj(hex2blob("42020001")); }), "Invalid public key");
    EXPECT_EQ(ErrorOf([&] { chip.os->ImportRSAKeyPair(0x4203, Blob(131, 0x01), Blob(128), e); }),
              "key size > 1024 bit not supported");

    // A secret key is object 20 01 of its own DF, with the algorithm in its control bytes.
    chip.os->ImportSecretKey(0x4204, 3, Blob(16, 0x11));
    EXPECT_EQ(test::WorkCommands(chip.card->Sent()).back(),
              "00da016e2a830220018508030003"
              "00ffff0000"
              "86080101010101010101"
              "8f10" +
                  blob2hex(Blob(16, 0x11)));
}

TEST(CardOSV4, ReadsALargeKeyFromItsTransparentFile) {
    auto v4 = ZrCardV4();
    const Blob n = Blob{0xC0} + Blob(255, 0x07);
    const Blob content = ber::Constructed(0x7F49, BERCoder(0x81, n), BERCoder(0x82, hex2blob("010001"))).Export();
    v4.card->Expect({{"00a4000c023f00", "9000"},
                     {"00a40100024203"
                      "00",
                      "9000"},
                     {"00a40200020001"
                      "00",
                      "9000"},
                     {"00b2010400", "6a83"},
                     {"00a40200020001"
                      "00",
                      "62048002" + blob2hex(short2blob(static_cast<uint16_t>(content.size()))) + "9000"}});
    v4.card->AnswerAll([&](const std::string& command) {
        const size_t offset = std::stoul(command.substr(4, 4), nullptr, 16);
        const size_t size = std::stoul(command.substr(8, 2), nullptr, 16);
        return blob2hex(content.slice(offset, size)) + "9000";
    });
    const BERCoder read = BERCoder::Decode(v4.os->ReadPublicKeyObj(hex2blob("3f0042030001")));
    EXPECT_EQ(read[0].getValue(), Blob{0x00} + n);
    EXPECT_EQ(read[1].getValue(), hex2blob("010001"));
}

TEST(CardOSV4, ImportsA2048BitKeyInCrtFormWithItsPublicKeyInAFile) {
    InitializeLibrary();
    const auto key = test::OpenSslKey::Rsa(2048);
    auto v4 = ZrCardV4();
    std::vector<std::string> objects;
    Blob file;
    v4.card->AnswerAll(test::PhaseKeeping([&](const std::string& command) -> std::string {
        if (command == "00ca018202") return "c8069000";                    // V4.2,
        if (command == "00ca018800") return "e10901041c02c8068f01019000";  // with the RSA-2048 package first.
        if (command.rfind("00da016e", 0) == 0) objects.push_back(command.substr(10));
        if (command.rfind("00d6", 0) == 0) file += hex2blob(command.substr(10));
        return "9000";
    }));
    v4.os->ImportRSAKeyPair(0x4210, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("d"), {});

    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[0],
              "830220018508"
              "22000a4fffff0000"
              "8609010101010101010101"
              "8f80" +
                  blob2hex(key.Number("rsa-factor1")));
    EXPECT_EQ(objects[4].substr(0, 12), "830224018508");
    // Without an exponent, the card gets the inverse of d.
    const BERCoder publicKey = BERCoder::Decode(file);
    EXPECT_EQ(publicKey[0].getValue(), key.Number("n"));
    EXPECT_EQ(publicKey[1].getValue(), key.Number("e"));
}

TEST(CardOSV4, RefusesAPrivateExponentWithoutInverseBeforeAnyCommand) {
    InitializeLibrary();
    const auto key = test::OpenSslKey::Rsa(1024);
    auto v4 = ZrCardV4();
    // An even exponent shares the factor 2 with (p-1)(q-1): no public exponent can be derived from it.
    Blob even = key.Number("d");
    even.back() &= 0xFE;
    EXPECT_EQ(CardErrorOf([&] {
                  v4.os->ImportRSAKeyPair(0x4211, key.Number("rsa-factor1"), key.Number("rsa-factor2"), even, {});
              }),
              "invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1, , 0");
}

TEST(CardOSV4, WritesTheTripleDesObjectsOfTheCnsLayoutWithTheirConditions) {
    auto v4 = ZrCardV4();
    v4.card->Expect({{"00da016e2b"
                      "83020805"
                      "85080300"
                      "0300ffff0000"
                      "86090010ffffffffffffff"
                      "8f10" +
                          std::string(32, '0'),
                      "9000"},
                     {"00da016e1d"
                      "83020006"
                      "850802007f00ffff0000"
                      "860800ffffffffffffff"
                      "8f030310ff",
                      "9000"}});
    v4.os->ClearDES3Key(5);
    v4.os->SetDES3KeyHeader(3);
    v4.card->AnswerAll([](const std::string&) { return "6982"; });
    EXPECT_EQ(CardErrorOf([&] { v4.os->SetDES3KeyPure(1, Blob(16, 0x11)); }),
              "cannot write DES3 key, CardOS_V4::SetDES3KeyPure, 0");
}

TEST(CardOSV4, SendsACommandUnderFreshKeysAndReportsAWrongMac) {
    InitializeLibrary();
    auto v4 = ZrCardV4();
    std::vector<std::string> keys;
    std::string answer = "9000";
    v4.card->AnswerAll(test::PhaseKeeping([&](const std::string& command) -> std::string {
        if (command.rfind("00da016e", 0) == 0) keys.push_back(command.substr(10));
        if (command.rfind("0cd6", 0) == 0) return answer;
        return "9000";
    }));
    const Blob update = hex2blob("00d6000004a1a2a3a4");
    EXPECT_EQ(v4.os->SendSM(update, 5, 4), Blob());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].substr(0, 50),
              "830210058508030503"
              "45ffff0000"
              "860700000000000000"
              "8f18");
    EXPECT_EQ(keys[1].substr(0, 50),
              "830210048508030582"
              "45ffff0000"
              "860700000000000000"
              "8f18");
    EXPECT_NE(keys[0].substr(50), keys[1].substr(50));
    EXPECT_EQ(v4.card->Sent().back(), "80100000");

    // An answer with data objects must carry the right MAC.
    answer =
        "870901"
        "0011223344556677"
        "8e08"
        "0000000000000000"
        "9000";
    EXPECT_EQ(CardErrorOf([&] { v4.os->SendSM(update, 5, 4); }),
              "Authentication failed., SMTranslator::translateFromSM_ENC_SIG, 0");
    EXPECT_EQ(v4.card->Sent().back(), "80100000");
}

TEST(CardOSV4, StoresEachSecureMessagingKeyWithItsOwnAlgorithm) {
    // A MAC key stored as a cipher key is one that the card refuses to check a MAC with.
    const struct {
        uint8_t number;
        uint8_t algorithm;
        const char* control;
    } rows[] = {
        {4, cns_sm::kMac, "8508030582"},
        {5, cns_sm::kCipher, "8508030503"},
        {1, cns_sm::kMac, "8508030582"},
        {2, cns_sm::kCipher, "8508030503"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.number));
        auto v4 = ZrCardV4();
        std::vector<std::string> objects;
        v4.card->AnswerAll(test::PhaseKeeping([&](const std::string& command) -> std::string {
            if (command.rfind("00da016e", 0) == 0) objects.push_back(command.substr(10));
            return "9000";
        }));
        const Blob key(24, 0x5A);
        EXPECT_EQ(v4.os->SetSMKey(row.number, key, row.algorithm), key);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0], "830210" + blob2hex(Blob{row.number}) + row.control + "45ffff0000" +
                                  "860700000000000000" + "8f18" + blob2hex(key));
    }
}

}  // namespace
}  // namespace tul
