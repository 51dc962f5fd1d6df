#include <gtest/gtest.h>

#include "sim/core/issuer.h"
#include "sim/core/tlv.h"
#include "sim/models.h"
#include "sim/tcos/netkey.h"
#include "sim/tcos/sigg.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::tcos {
namespace {

using test::AnswerData;
using test::Say;

constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr std::string_view kSha1OfAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";

const std::string kVerifyPin = ToHex(Ascii(kPin));
const std::string kWrongPin = ToHex(Ascii("654321"));

std::string SelectAid(std::string_view aid) {
    return "00a4040c|" + std::string(aid);
}

std::string SelectFile(uint16_t id) {
    return "00a4020c|" + ToHex(BigEndian16(id));
}

bool Succeeds(const std::string& answer) {
    return answer.ends_with("9000");
}

Bytes Read(Card& card, uint16_t id) {
    EXPECT_TRUE(Succeeds(Say(card, SelectFile(id)))) << std::hex << id;
    return test::ReadCurrentEf(card);
}

/// The DER SEQUENCE at the front of the bytes, whole: what follows it may be no BER at all.
Bytes FirstObject(const Bytes& bytes) {
    EXPECT_EQ(ToHex(ByteView(bytes).first(2)), "3082");
    const size_t size = 4 + (size_t{bytes.at(2)} << 8 | bytes.at(3));
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

/// The certificate of a NetKey file, also where it is kept as SEQUENCE {OID, certificate}.
test::OpenSslKey CertificateKey(Card& card, uint16_t id) {
    const Bytes content = Read(card, id);
    const auto inside = TlvObjects(TlvList(content).Get(0x30));
    if (inside.at(0).first == 0x06) return test::OpenSslKey::FromCertificate(Tlv(0x30, inside.at(1).second));
    return test::OpenSslKey::FromCertificate(content);
}

std::string PsoSign() {
    return "002a9e9a|" + std::string(kDigestInfo) + "|00";
}

/// The signature block that a key of 1024 bits gets through PSO DECIPHER.
std::string PsoDecipherBlock() {
    return "002a8084|" + ToHex(SignatureBlock(Hex(kDigestInfo), kKeyBits / 8)) + "|00";
}

bool SignatureVerifies(const test::OpenSslKey& key, const std::string& answer) {
    return Succeeds(answer) && key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(answer));
}

struct Rules {
    bool old, pks, e4, y2000;
};

/// The steps by which the product tells the NetKey layouts apart.
Rules Detect(Card& card) {
    const auto readDirectory = [&] {
        return Succeeds(Say(card, "00a4000c|3f00")) && Succeeds(Say(card, "00a40200|2f00|00")) &&
               Succeeds(Say(card, "00b0000000"));
    };
    const auto nextRecord = [&] {
        const std::string answer = Say(card, "00b2000200");
        return Succeeds(answer) || answer == "6a83";
    };
    const auto select = [&](std::string_view aid) { return Succeeds(Say(card, SelectAid(aid))); };
    const bool old = readDirectory() && select(kNetKeyAid);
    const bool pks = readDirectory() && select(kSigGAid);
    const bool newer = readDirectory() && nextRecord() && select(kNetKeyAid);
    const bool sigG = select(kSigGAid);
    return {old, pks, newer && sigG, newer && !sigG};
}

struct LayoutRow {
    NetKeyLayout layout;
    Rules rules;
    /// The applications with a key set, and the PIN that their keys take there ("0" for the global one).
    std::vector<std::pair<std::string_view, std::string_view>> keySets;
};

class NetKeyLayouts : public testing::TestWithParam<LayoutRow> {
protected:
    NetKeyLayouts() : card_(IssueNetKey(GetParam().layout)) {}

    std::unique_ptr<NativeCard> card_;
};

TEST_P(NetKeyLayouts, AnswerTheDetectionOfTheirOwnVariantAndOfThoseThatTheyAlsoSatisfy) {
    const Rules rules = Detect(*card_);
    EXPECT_EQ(rules.old, GetParam().rules.old);
    EXPECT_EQ(rules.pks, GetParam().rules.pks);
    EXPECT_EQ(rules.e4, GetParam().rules.e4);
    EXPECT_EQ(rules.y2000, GetParam().rules.y2000);
    ASSERT_TRUE(Succeeds(Say(*card_, "00a4000c|3f00")));
    EXPECT_EQ(Read(*card_, 0x2F02), Join({Hex("5a0a"), Hex(kSerialNumber)}));
}

TEST_P(NetKeyLayouts, SignWithBothKeysOfEachKeySetUnderThePinThatTheKeysTake) {
    for (const auto& [aid, pin] : GetParam().keySets) {
        card_->Reset();
        ASSERT_TRUE(Succeeds(Say(*card_, SelectAid(aid))));
        ASSERT_TRUE(Succeeds(Say(*card_, SelectFile(0x4531))));
        const Bytes modulus = AnswerData(Say(*card_, "00b2000200"));
        const Bytes exponent = AnswerData(Say(*card_, "00b2000200"));
        EXPECT_EQ(Say(*card_, "00b2000200"), "6a83");
        const auto signatureKey = CertificateKey(*card_, 0xC000);
        EXPECT_EQ(test::BytesOf(signatureKey.Number("n")), Bytes(modulus.begin() + 3, modulus.end()));
        EXPECT_EQ(test::BytesOf(signatureKey.Number("e")), Bytes(exponent.begin() + 3, exponent.end()));
        const auto secondKey = CertificateKey(*card_, 0xC200);

        EXPECT_EQ(Say(*card_, PsoSign()), "6982") << aid;
        const std::string verify = pin == "0" ? "00200000|" : "00200081|";
        EXPECT_EQ(Say(*card_, verify + kVerifyPin), "9000");
        EXPECT_TRUE(SignatureVerifies(signatureKey, Say(*card_, PsoSign()))) << aid;
        EXPECT_EQ(Say(*card_, "0022c1b8|800110840181"), "9000");
        EXPECT_TRUE(SignatureVerifies(secondKey, Say(*card_, PsoDecipherBlock()))) << aid;
        // Without a key chosen for it, PSO DECIPHER has none.
        card_->Reset();
        ASSERT_TRUE(Succeeds(Say(*card_, SelectAid(aid))));
        EXPECT_EQ(Say(*card_, PsoDecipherBlock()), "6985");
    }
}

TEST_P(NetKeyLayouts, KeepEveryFreeCertificateFileEmptyWithRoomForACertificate) {
    for (const auto& [aid, pin] : GetParam().keySets) {
        ASSERT_TRUE(Succeeds(Say(*card_, SelectAid(aid))));
        for (const uint16_t id : {0x4331, 0x4334, 0x43B1, 0x43B4, 0xB000}) {
            EXPECT_EQ(Read(*card_, id), Bytes(kFreeCertificateSize, 0xFF)) << std::hex << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NetKeyLayouts,
    testing::Values(LayoutRow{NetKeyLayout::Old, {true, false, false, false}, {{kNetKeyAid, "81"}}},
                    LayoutRow{NetKeyLayout::Pks, {false, true, false, false}, {{kSigGAid, "81"}}},
                    LayoutRow{NetKeyLayout::Y2000, {true, false, false, true}, {{kNetKeyAid, "0"}}},
                    LayoutRow{NetKeyLayout::E4, {true, true, true, false}, {{kNetKeyAid, "0"}, {kSigGAid, "81"}}}));

TEST(NetKeyE4, DeciphersWithTheKeyOfTheAdditionalApplicationAfterTheGlobalPin) {
    auto card = IssueNetKey(NetKeyLayout::E4);
    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kAdditionalAid))));
    ASSERT_TRUE(Succeeds(Say(*card, SelectFile(0x4E03))));
    const Bytes modulus = AnswerData(Say(*card, "00b2000200"));
    const Bytes exponent = AnswerData(Say(*card, "00b2000200"));
    const auto key = test::OpenSslKey::FromRsaPublicKey(ByteView(modulus).subspan(3), ByteView(exponent).subspan(3));
    EXPECT_EQ(CertificateKey(*card, 0x4352).Number("n"), key.Number("n"));

    const Bytes cryptogram = test::BytesOf(key.Encrypt(Ascii("secret")));
    EXPECT_EQ(Say(*card, "0022c1b8|800110840183"), "9000");
    EXPECT_EQ(Say(*card, "002a8084|" + ToHex(cryptogram) + "|00"), "6982");
    EXPECT_EQ(Say(*card, "00200000|" + kVerifyPin), "9000");
    EXPECT_EQ(MessageOfBlock(AnswerData(Say(*card, "002a8084|" + ToHex(cryptogram) + "|00"))), Ascii("secret"));
}

TEST(NetKeyPins, CountTheirTriesApartAndLoseNoneToAPinOfEqualValue) {
    auto card = IssueNetKey(NetKeyLayout::Y2000);
    test::ExpectDialogue(*card, {
                                    {SelectAid(kNetKeyAid), "9000"},
                                    {"0020 0081", "63c3"},
                                    {"00200081|" + kWrongPin, "63c2"},
                                    {"0020 0081", "63c2"},
                                    {"0020 0080", "63c3"},
                                    {"0020 0000", "63c3"},
                                    // VERIFY without data tells the tries also while the PIN holds.
                                    {"00200000|" + kVerifyPin, "9000"},
                                    {"0020 0000", "63c3"},
                                    {"00200081|" + kVerifyPin, "9000"},
                                    {"0020 0081", "63c3"},
                                    {"00200080|" + kVerifyPin, "9000"},
                                    {"0020 0001", "63ca"},
                                });
}

TEST(NetKeyPins, AreUnblockedByThePinAboveThemWithANewValueAlone) {
    auto card = IssueNetKey(NetKeyLayout::E4);
    const std::string newPin = ToHex(Ascii("246810"));
    test::ExpectDialogue(*card, {
                                    {SelectAid(kNetKeyAid), "9000"},
                                    {"00200080|" + kWrongPin, "63c2"},
                                    {"00200080|" + kWrongPin, "63c1"},
                                    {"00200080|" + kWrongPin, "63c0"},
                                    {"00200080|" + kVerifyPin, "6983"},
                                    {"002c0280|" + newPin, "6982"},
                                    {"00200081|" + kVerifyPin, "9000"},
                                    {"002c0280|" + newPin, "9000"},
                                    {"00200080|" + newPin, "9000"},
                                    // A change after the PIN itself, and one from the old value.
                                    {"00240181|" + newPin, "9000"},
                                    {"00240081|" + newPin + kVerifyPin, "9000"},
                                    {"00200081|" + kVerifyPin, "9000"},
                                    // Six bytes exactly.
                                    {"00240181|" + ToHex(Ascii("1234567")), "6700"},
                                });
}

TEST(NetKeyPins, AStillNullPinIsRefusedUntilItIsChangedFromTheNullValue) {
    auto card = IssueNetKey(NetKeyLayout::Old);
    TcosApplication& app = ApplicationOf(*card);
    File& netKey = *app.Files().FindByName(Hex(kNetKeyAid));
    app.PinStore().At(app.Stored(netKey, 0x81)).value = Hex(kNullPin);
    test::ExpectDialogue(*card, {
                                    {SelectAid(kNetKeyAid), "9000"},
                                    {"0020 0081", "6985"},
                                    {"00200081|" + kVerifyPin, "6985"},
                                    {"00240181|" + kVerifyPin, "6982"},
                                    {"00240081|" + std::string(kNullPin) + kVerifyPin, "9000"},
                                    {"0020 0081", "63c3"},
                                    {"00200081|" + kVerifyPin, "9000"},
                                });
}

TEST(NetKeyCertificates, AreWrittenIntoAFreeFileOrANewOneAfterTheUserPinAndKeptThroughAReopening) {
    auto card = IssueNetKey(NetKeyLayout::E4);
    const Bytes certificate = CertifiedKey::Generate(512, "written").certificate;
    const std::string create = "80e00000|8302 4335 820101 8102" + ToHex(BigEndian16(certificate.size())) +
                               "85020500 860cb0000000ffffee000000ffff";
    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kNetKeyAid))));
    EXPECT_EQ(Say(*card, create), "6982");
    ASSERT_TRUE(Succeeds(Say(*card, SelectFile(0x4331))));
    EXPECT_EQ(Say(*card, "00d60000|30"), "6982");

    EXPECT_EQ(Say(*card, "00200081|" + kVerifyPin), "9000");
    EXPECT_EQ(Say(*card, "80e00000|8302 4331 820101 81020100 85020500 860cb0000000ffffee000000ffff"), "6a89");
    ASSERT_TRUE(Succeeds(Say(*card, SelectFile(0x4331))));
    sim::CommandIssuer(*card).Write(certificate, 200);
    EXPECT_EQ(Say(*card, create), "9000");
    sim::CommandIssuer(*card).Write(certificate, 200);
    EXPECT_EQ(Say(*card, "00d6" + ToHex(BigEndian16(certificate.size())) + "|00"), "6b00");

    auto reopened = MakeModel("tcos");
    reopened->Restore(card->Snapshot());
    ASSERT_TRUE(Succeeds(Say(*reopened, SelectAid(kNetKeyAid))));
    EXPECT_EQ(FirstObject(Read(*reopened, 0x4331)), certificate);
    EXPECT_EQ(Read(*reopened, 0x4335), certificate);
    // The login ended with the reopening.
    ASSERT_TRUE(Succeeds(Say(*reopened, SelectFile(0x4332))));
    EXPECT_EQ(Say(*reopened, "00d60000|30"), "6982");
}

TEST(Etrust, HasNoDirectoryAndThreeApplicationsWithAPinAndAKeyEach) {
    auto card = IssueEtrust();
    EXPECT_EQ(Say(*card, "00a40200|2f00|00"), "6a82");
    EXPECT_EQ(Read(*card, 0x2F02), Join({Hex("5a0a"), Hex(kSerialNumber)}));

    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kSigGAid))));
    const auto signatureKey = CertificateKey(*card, 0xC000);
    EXPECT_NE(CertificateKey(*card, 0xC00E).Number("n"), signatureKey.Number("n"));
    EXPECT_EQ(Say(*card, "00200081|" + kVerifyPin), "9000");
    EXPECT_TRUE(SignatureVerifies(signatureKey, Say(*card, PsoSign())));

    for (const auto& [name, certificate] : {std::pair{"df02", 0x8220}, std::pair{"df03", 0x8320}}) {
        ASSERT_TRUE(Succeeds(Say(*card, SelectAid(name)))) << name;
        const auto key = CertificateKey(*card, static_cast<uint16_t>(certificate));
        EXPECT_EQ(Say(*card, "0022c1b8|800110840180"), "9000");
        // The PIN of the signature application does not count here.
        EXPECT_EQ(Say(*card, PsoDecipherBlock()), "6982");
        EXPECT_EQ(Say(*card, "00200081|" + kVerifyPin), "9000");
        EXPECT_TRUE(SignatureVerifies(key, Say(*card, PsoDecipherBlock()))) << name;
    }

    ASSERT_TRUE(Succeeds(Say(*card, SelectAid("df02"))));
    EXPECT_EQ(Say(*card, "00200081|" + kWrongPin), "63c2");
    ASSERT_TRUE(Succeeds(Say(*card, SelectAid("df03"))));
    EXPECT_EQ(Say(*card, "0020 0081"), "63c3");
}

/// An ISO 9564 format-2 block of six digits.
const std::string kPinBlock = "26" + std::string(kPin) + "ffffffff";

TEST(SigG, TellsItsPinItsCertificatesAndItsSigningStepsInItsInformationFile) {
    auto card = IssueSigG();
    const TlvList cardData(Read(*card, 0x2F02));
    EXPECT_EQ(cardData.Get(0x5A), Hex(kSerialNumber));
    EXPECT_EQ(cardData.Get(0x5F20), Ascii(kHolder));

    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kSigGAid))));
    const auto templates = TlvObjects(Read(*card, 0x1F00));
    ASSERT_EQ(templates.size(), 3U);
    EXPECT_EQ(TlvList(templates[0].second).Get(0x80), Hex("00000080"));
    const auto signing = TlvObjects(templates[2].second);
    EXPECT_EQ(signing.at(0), std::pair(uint32_t{0x81}, Hex("12")));
    EXPECT_EQ(signing.at(1), std::pair(uint32_t{0x85}, Hex("c000")));

    // The user certificate is followed by FF up to the end of its file.
    const Bytes file = Read(*card, 0xC000);
    EXPECT_EQ(file.size(), kCertificateFileSize);
    const auto userKey = test::OpenSslKey::FromCertificate(FirstObject(file));
    CertificateKey(*card, 0xC001);
    test::OpenSslKey::FromCertificate(Read(*card, 0xC008));

    const std::string hash = "002a90a0|9014" + std::string(kSha1OfAbc);
    EXPECT_EQ(Say(*card, hash), "9000");
    EXPECT_EQ(Say(*card, "002a9e9a00"), "6982");
    // The PIN goes as a format-2 block, and nothing else counts as it.
    EXPECT_EQ(Say(*card, "00200080|" + kVerifyPin), "6a80");
    EXPECT_EQ(Say(*card, "0020 0080"), "63c3");
    EXPECT_EQ(Say(*card, "00200080|" + kPinBlock), "9000");
    EXPECT_EQ(Say(*card, hash), "9000");
    EXPECT_TRUE(SignatureVerifies(userKey, Say(*card, "002a9e9a00")));
    // PSO HASH is used up by the signature.
    EXPECT_EQ(Say(*card, "002a9e9a00"), "6985");

    card->Reset();
    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kSigGAid))));
    EXPECT_EQ(Say(*card, "0022f301"), "9000");
    EXPECT_EQ(Say(*card, PsoSign()), "6982");
}

TEST(SigG, UnblocksItsFormat2PinWithTheFormat2Puk) {
    auto card = IssueSigG();
    const std::string newBlock = "26654321ffffffff";
    test::ExpectDialogue(*card, {
                                    {SelectAid(kSigGAid), "9000"},
                                    {"00200080|" + std::string("26111111ffffffff"), "63c2"},
                                    {"002c0080|" + std::string("2812345678ffffff") + newBlock, "9000"},
                                    {"00200080|" + newBlock, "9000"},
                                    {"00240080|" + newBlock + kPinBlock, "9000"},
                                    {"00200080|" + kPinBlock, "9000"},
                                });
}

TEST(SigG, WithoutAnInformationFileTakesItsPinAsItIsAndSignsADigestInfo) {
    auto card = IssueSigG({.informationFile = false});
    ASSERT_TRUE(Succeeds(Say(*card, SelectAid(kSigGAid))));
    EXPECT_EQ(Say(*card, "00a40200|1f00|00"), "6a82");
    const auto userKey = test::OpenSslKey::FromCertificate(FirstObject(Read(*card, 0xC000)));
    EXPECT_EQ(Say(*card, "00200081|" + kVerifyPin), "9000");
    EXPECT_TRUE(SignatureVerifies(userKey, Say(*card, PsoSign())));
}

}  // namespace
}  // namespace sim::tcos
