#include "lib/os/plusid/plusid60_os.h"
#include "pkcs11/families/plusid/plusid_device.h"
#include "sim/plusid/plusid_card.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using sim::plusid::Fingerprint;
using tul::Blob;

constexpr std::string_view kVerifyUserPin = "00200001";

struct Profile {
    const char* name;
    const char* kind;
    /// What C_CreateObject gives for a secret key on the token.
    CK_RV secretKey;
    /// Whether the token refuses to change the SO PIN before it asks the device.
    bool refusesSOPinChange;
};

/// Both of our profiles on a plusID device, whose sensor the test scripts.
class PlusIdToken : public ModuleTest, public testing::WithParamInterface<Profile> {
protected:
    PlusIdToken() : card_(static_cast<sim::plusid::PlusIdCard&>(Start(GetParam().kind))) {}

    /// The device in that mode, as the module reads it anew.
    void SwitchTo(int factorMode) {
        {
            const auto device = OpenCardOS<tul::PlusID60OS>();
            device->LoginAdmin(Blob(kSoPin));
            device->SetNativeFactorMode(factorMode);
            device->LogoutAdmin();
        }
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
    }

    void ScriptFingers(std::initializer_list<Fingerprint> results) { card_.Os().ScriptFingers(results); }

    CK_RV TryLogin(const Pkcs11Session& session, std::string_view pin) {
        return ResultOf([&] { session.Login(pin); });
    }

    /// Another program at the device: after each of our commands that begins with `prefix`, it does `act` and sends
    /// `command`, unless we hold a card transaction, for which it would wait.
    void AnotherProgramAfter(
        std::string_view prefix, std::string command, std::function<void()> act = [] {}) {
        constexpr size_t kAlways = 1000;
        card_.InjectOn(
            prefix,
            [this, command = std::move(command), act = std::move(act)](const std::function<sim::Bytes()>& execute) {
                sim::Bytes answer = execute();
                if (!othersTurn_ && reader.TransactionDepthInCommand() == 0) {
                    othersTurn_ = true;
                    act();
                    Send(card_, command);
                    othersTurn_ = false;
                }
                return std::optional(answer);
            },
            kAlways);
    }

    bool SignsWithTheDemoKey(const Pkcs11Session& session) {
        const auto key = session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, kDemoKeyLabel}});
        return CertifiedKey(session).Verifies(nullptr, kMessage, session.Sign({CKM_RSA_PKCS}, key, kMessage));
    }

    sim::plusid::PlusIdCard& card_;
    bool othersTurn_ = false;
};

TEST_P(PlusIdToken, LogsInByFingerAloneOnATwoFactorDevice) {
    SwitchTo(2);
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(info.flags & (CKF_PROTECTED_AUTHENTICATION_PATH | CKF_RNG), CKF_PROTECTED_AUTHENTICATION_PATH);
    EXPECT_EQ(info.ulMinPinLen, 0u);
    EXPECT_EQ(info.ulMaxPinLen, 0u);

    const Pkcs11Session session(Module());
    ScriptFingers({Fingerprint::NoMatch});
    EXPECT_EQ(TryLogin(session, kUserPin), CKR_PIN_INCORRECT);
    EXPECT_EQ(TryLogin(session, ""), CKR_OK);
    EXPECT_TRUE(SignsWithTheDemoKey(session));
    RequireOk(C_Logout(session));

    // The PIN is not asked for at all, and a new finger gives a new session PIN.
    EXPECT_EQ(TryLogin(session, "not the PIN"), CKR_OK);
    EXPECT_TRUE(SignsWithTheDemoKey(session));
}

TEST_P(PlusIdToken, TakesTheUserPinOnlyAfterAMatchingFingerOnAThreeFactorDevice) {
    EXPECT_EQ(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH, 0u);
    const Pkcs11Session session(Module());
    struct Case {
        Fingerprint finger;
        CK_RV expected;
    };
    for (const auto& [finger, expected] :
         {Case{Fingerprint::NoMatch, CKR_PIN_INCORRECT}, Case{Fingerprint::NoTemplates, CKR_DEVICE_ERROR}}) {
        ScriptFingers({finger});
        card_.ForgetCommands();
        EXPECT_EQ(TryLogin(session, kUserPin), expected);
        EXPECT_EQ(card_.CountCommands(kVerifyUserPin), 0u) << "the PIN went to the device";
    }
    EXPECT_EQ(TryLogin(session, "654321"), CKR_PIN_INCORRECT);
    EXPECT_EQ(TryLogin(session, kUserPin), CKR_OK);
    EXPECT_TRUE(SignsWithTheDemoKey(session));
}

// Each thing that the device tells takes a selection and a read, and a finger counts for the next login only.
TEST_P(PlusIdToken, KeepsOtherProgramsOffTheDeviceFromSelectionToReadAndFromFingerToLogin) {
    AnotherProgramAfter("00a4010c02c0b0", "00a4000c");
    AnotherProgramAfter("8002", "8002000000", [this] { ScriptFingers({Fingerprint::NoMatch}); });
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(info.firmwareVersion.minor, 10);
    EXPECT_GT(info.ulFreePrivateMemory, 0u);
    const Pkcs11Session session(Module());
    EXPECT_EQ(TryLogin(session, kUserPin), CKR_OK);
    EXPECT_TRUE(SignsWithTheDemoKey(session));
}

TEST_P(PlusIdToken, ShowsTheDeviceVersionAndMemory) {
    const CK_TOKEN_INFO info = TokenInfo();
    // The device is version 1.10.0.
    EXPECT_EQ(info.hardwareVersion.major, 1);
    EXPECT_EQ(info.hardwareVersion.minor, 0);
    EXPECT_EQ(info.firmwareVersion.major, 1);
    EXPECT_EQ(info.firmwareVersion.minor, 10);
    EXPECT_EQ(info.ulFreePublicMemory, 0u);
    EXPECT_GT(info.ulFreePrivateMemory, 0u);
    EXPECT_EQ(info.flags & CKF_RNG, 0u);
}

TEST_P(PlusIdToken, KeepsNoSecretKeys) {
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    EXPECT_EQ(ResultOf([&] {
                  session.Create({{CKA_CLASS, CKO_SECRET_KEY},
                                  {CKA_KEY_TYPE, CKK_DES3},
                                  {CKA_TOKEN, true},
                                  {CKA_VALUE, "sixteen bytes..."}});
              }),
              GetParam().secretKey);
}

TEST_P(PlusIdToken, RefusesToChangeTheSOPinOfTheZrProfileBeforeAnyCommand) {
    if (!GetParam().refusesSOPinChange) GTEST_SKIP() << "the PKCS#15 profile leaves it to the device";
    const Pkcs11Session session(Module());
    session.Login(kSoPin, CKU_SO);
    card_.ForgetCommands();
    EXPECT_EQ(C_SetPIN(session, Input(kSoPin), kSoPin.size(), Input("87654321"), 8), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_THAT(card_.Commands(), testing::IsEmpty());
}

TEST_P(PlusIdToken, OffersRSAUpTo2048BitsWithoutWrapping) {
    CK_MECHANISM_INFO info;
    RequireOk(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &info));
    EXPECT_EQ(info.flags, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY);
    EXPECT_EQ(info.ulMinKeySize, 1024u);
    EXPECT_EQ(info.ulMaxKeySize, 2048u);
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_SHA256_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
}

// The zr token refuses them outright, the PKCS#15 one only when the library refuses them too.
constexpr Profile kProfiles[] = {{"Zr", "plusid", CKR_FUNCTION_NOT_SUPPORTED, true},
                                 {"PKCS15", "plusid-pkcs15", CKR_FUNCTION_FAILED, false}};

INSTANTIATE_TEST_SUITE_P(, PlusIdToken, testing::ValuesIn(kProfiles), [](const auto& info) { return info.param.name; });

TEST(PlusIdVersion, TakesTheNumbersAroundTheFirstDot) {
    struct Case {
        std::string_view text;
        uint8_t major, minor;
    };
    for (const auto& [text, major, minor] :
         {Case{"1.2.7", 1, 2}, Case{"1.2", 1, 2}, Case{"2", 2, 2}, Case{"1.10.0", 1, 10}, Case{"v1.x", 0, 0}}) {
        const PKCS11::plusid::Version version = PKCS11::plusid::ParseVersion(text);
        EXPECT_EQ(version.major, major) << text;
        EXPECT_EQ(version.minor, minor) << text;
    }
}

}  // namespace
}  // namespace test
