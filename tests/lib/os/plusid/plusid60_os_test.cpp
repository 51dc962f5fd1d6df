#include "lib/os/plusid/plusid60_os.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "sim/core/fault.h"
#include "sim/plusid/plusid_card.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using sim::plusid::Fingerprint;
using test::CardErrorOf;
using test::ErrorOf;

const Blob kAdminPin{std::string_view(sim::plusid::kAdministratorPinValue)};
const Blob kUserPin{std::string_view(sim::plusid::kUserPinValue)};

struct PlusIdRig : test::StarcosRig {
    PlusIdRig() : StarcosRig("plusid-blank") {}

    std::unique_ptr<PlusID60OS> Open() { return Reconnect<PlusID60OS>(); }
    sim::plusid::PlusId& Device() { return static_cast<sim::plusid::PlusIdCard&>(card).Os(); }

    /// With the zr profile, in that factor mode.
    std::unique_ptr<PlusID60OS> WithZrProfile(int factorMode) {
        auto os = Open();
        os->LoginAdmin(kAdminPin);
        os->Install_zrProfile({}, {}, {}, {}, {});
        os->SetNativeFactorMode(factorMode);
        os->LogoutAdmin();
        return Open();
    }
};

Blob Pkcs1Block(size_t size, ByteView message) {
    Blob digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    const Blob digestInfo = hex2blob("3031300d060960864801650304020105000420") + digest;
    Blob block{0x00, 0x01};
    block.resize(size - digestInfo.size() - 1, 0xFF);
    block.push_back(0x00);
    return block + digestInfo;
}

TEST(PlusID60OS, ComparesItsFirmwareNumberByNumber) {
    const std::pair<std::string_view, bool> cases[] = {
        {"1.2.1", false}, {"1.10.0", false}, {"2.0", false}, {"1.2.1.5", false}, {"1.2.0", true},
        {"1.1.9", true},  {"1.2", true},     {"0.99", true}, {"", true},         {"1.x", true},
    };
    for (const auto& [version, older] : cases) {
        PlusIdRig rig;
        sim::File& information =
            *rig.Device().Files().Root().Child(sim::plusid::kDeviceData)->Child(sim::plusid::kDeviceInformation);
        rig.Device().NodeOf(information).objects[0x5F8204] = sim::Bytes(version.begin(), version.end());
        EXPECT_EQ(rig.Open()->IsFirmwareOlderThan({1, 2, 1}), older) << version;
    }
}

TEST(PlusID60OS, TellsWhatTheDeviceIs) {
    PlusIdRig rig;
    auto os = rig.Open();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetName(), "Privaris plusID");
    EXPECT_EQ(os->GetNativeModel(), sim::plusid::kModel);
    EXPECT_EQ(os->GetNativeVersion(), sim::plusid::kVersion);
    // 1.10 is later than 1.2.
    EXPECT_EQ(os->GetMaxPinLength(), 16u);
    EXPECT_EQ(os->GetNativeFactorMode(), 3);
    EXPECT_FALSE(os->GetNativeSerialNumber().empty());
    EXPECT_GT(os->GetFreeMemory(), 0);
    EXPECT_GE(os->GetNativeLimit(), os->GetTotalMemory());
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::SOPin), (SizeRange{0, 0}));
    EXPECT_NE(os->GetChargeState().find('%'), std::string::npos);

    // Device information that is too short for its number is refused.
    os = rig.Open();
    rig.card.InjectOn("00cb", sim::fault::Reply(sim::Hex("5f8209020001"
                                                         "9000")));
    EXPECT_EQ(ErrorOf([&] { os->GetTotalMemory(); }), "datasize of device information invalid");
}

TEST(PlusID60OS, InstallsTheZrProfileAndErasesItWithTheAdministratorPin) {
    PlusIdRig rig;
    auto os = rig.Open();
    EXPECT_EQ(ErrorOf([&] { os->Install_zrProfile(Blob(17, 0x31), {}, {}, {}, {}); }), "serial number too long");
    EXPECT_EQ(ErrorOf([&] { os->Install_zrProfile({}, {}, Blob("12345678"), {}, {}); }),
              "plusID devices do not support so-pins");

    rig.card.ForgetCommands();
    os->LoginAdmin(kAdminPin);
    os->Install_zrProfile(Blob("0123456789"), {}, {}, {}, {});
    EXPECT_EQ(rig.card.CountCommands("00e000004262408201388302ffff8a0101") +
                  rig.card.CountCommands(
                      "00e00000426240c00201e0820101830200018a0101ab308c0800a480a800b000b190008c0200d6a008a406830101"
                      "9501088c0200e4a010a406830100950108a406830101950108"),
              1u);
    os->LogoutAdmin();

    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
    const TokenInfoRecord info = os->ReadTokenInfoRecord();
    EXPECT_EQ(info.label, "Privaris plusID corporate profile");
    EXPECT_EQ(info.serialNumber, "0123456789");
    EXPECT_EQ(info.userPinMaxLength, 16);

    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("87654321")); }).substr(0, 37),
              "login with administrator rights faile");
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Corporate);
    os = rig.Open();
    os->Erase_Profile(kAdminPin);
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_EQ(ErrorOf([&] { os->Erase_Profile(kAdminPin); }), "no profile to delete available");
}

TEST(PlusID60OS, TwoFactorModeTakesAFingerForTheUserPin) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(2);
    EXPECT_EQ(os->GetNativeFactorMode(), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    const Blob session = os->GetBIOPIN();
    rig.card.ForgetCommands();
    EXPECT_EQ(os->GetBIOPIN(), session);
    EXPECT_TRUE(rig.card.Commands().empty());
    EXPECT_TRUE(os->LoginUser(session));
    EXPECT_EQ(ErrorOf([&] { os->ChangePIN(1, Blob("654321")); }),
              "user pin can only be changed on a three-factor device");
    EXPECT_EQ(ErrorOf([&] { os->UnlockUserPIN(kAdminPin, Blob("654321")); }),
              "unlocking pin on a biometric token not possible");

    // After a logout the next login needs a new finger.
    os->LogoutUser();
    rig.Device().ScriptFingers({Fingerprint::NoMatch, Fingerprint::NoTemplates});
    EXPECT_THROW(os->GetBIOPIN(), InvalidPinException);
    EXPECT_EQ(CardErrorOf([&] { os->GetBIOPIN(); }), "no biometric templates found, PlusID60OS::GetBIOPIN, 6984");
}

TEST(PlusID60OS, ThreeFactorModeTakesThePinOnlyAfterAFinger) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    EXPECT_EQ(CardErrorOf([&] { os->LoginUser(kUserPin); }),
              "biometric user pin verification failed, PlusID60OS::LoginUser, 6985");
    EXPECT_EQ(os->SetUserPinMode(2, kUserPin), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();

    // A new PIN longer than the device stores is refused before anything changes.
    rig.card.ForgetCommands();
    EXPECT_THROW(os->UnlockUserPIN(kAdminPin, Blob(20, 0x31)), PinLenRangeException);
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    // A user who was logged in stays so, with the new PIN.
    os->UnlockUserPIN(kAdminPin, Blob("24681357"));
    os = rig.Open();
    EXPECT_EQ(os->SetUserPinMode(2, Blob("24681357")), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();
}

TEST(PlusID60OS, SignsWithGeneratedAndImportedKeys) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->SetUserPinMode(2, kUserPin);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();
    const auto toObjectDF = [&] {
        os->SelectMF();
        os->SelectDF(PlusID60OS::kZrProfileDF);
        os->SelectDF(PlusID60OS::kObjectDF);
    };

    toObjectDF();
    EXPECT_EQ(ErrorOf([&] { os->GenerateRSAKeyPair(32, 2048); }), "only keys 0x00-0x1F are supported");
    os->GenerateRSAKeyPair(31, 2048);
    const BERCoder key = BERCoder::Decode(os->ReadPublicKeyObj(0xC07F));
    const auto generated = test::OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue());
    os->SetKeyReference(31);
    os->SetRSAKeyStrength(2048);
    const Blob message("to be signed");
    EXPECT_TRUE(generated.Verifies("SHA256", message, os->ComputeDigitalSignature(Pkcs1Block(256, message))));

    const auto imported = test::OpenSslKey::Rsa(1024);
    toObjectDF();
    EXPECT_EQ(ErrorOf([&] {
                  os->ImportRSAKeyComponents(2, imported.Number("rsa-factor1"), imported.Number("rsa-factor2"),
                                             imported.Number("d"), hex2blob("03"));
              }),
              "the public key has to be 0x010001");
    os->ImportRSAKeyComponents(2, imported.Number("rsa-factor1"), imported.Number("rsa-factor2"), imported.Number("d"),
                               imported.Number("e"));
    os->SetKeyReference(2);
    os->SetRSAKeyStrength(1024);
    EXPECT_TRUE(imported.Verifies("SHA256", message, os->ComputeDigitalSignature(Pkcs1Block(128, message))));
    EXPECT_EQ(ErrorOf([&] { os->ReadPublicKeyObj(0xC040); }), "selected RSA key out of range");
}

TEST(PlusID60OS, EndsAReadThatGetsNoData) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->SelectMF();
    os->SelectDF(PlusID60OS::kZrProfileDF);
    os->SelectDF(PlusID60OS::kObjectDF);
    rig.card.InjectOn("00b0", sim::fault::Reply(sim::Hex("9000")));
    EXPECT_EQ(ErrorOf([&] { os->ReadBinary(uint16_t{0x0001}); }), "reading binary body part failed");

    // Selections with attempts pause between them, and give up with the last status word.
    const test::InstantClock clock;
    EXPECT_EQ(CardErrorOf([&] { os->SelectDF(0x1234, 10); }), "change directory failed, PlusID60OS::SelectDF, 6a82");
    EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(9000));
}

}  // namespace
}  // namespace tul
