#include "lib/tokens/acos/acos_pins.h"

#include "lib/core/conversions.h"
#include "lib/tokens/zr/zr_profile.h"
#include "tests/lib/os/acos/acos_reader.h"

namespace tul {
namespace {

using test::AcosReader;
using test::CardErrorOf;
using test::Filled;
using testing::ElementsAre;
using testing::IsEmpty;

const Blob kUserPin{"1234"};
const Blob kSoPin{"87654321"};

/// The records of an installed profile, read from one application or switching between the two; no objects.
class InstalledProfile : public zrProfile {
public:
    InstalledProfile(ISCardOS& os, bool twoApplications) : zrProfile(os), twoApplications_(twoApplications) {
        SelectMainApplication();
        ReadDirectory();
    }

    void SelectRecordFile() override {}
    uint8_t CurrentApplication() const override { return ecCurrent_ ? 1 : 0; }
    uint8_t GetApplicationCount() const override { return twoApplications_ ? 2 : 1; }
    void EnterApplication(uint8_t application) override {
        if ((application == 1) != ecCurrent_) Select(application == 1);
    }
    bool IsECCApplicationSelected() const { return ecCurrent_; }
    void SelectMainApplication() { Select(false); }

    std::unique_ptr<IKey> NewKey(KeyKind) override { return nullptr; }
    Blob ReadPublicKeyObj(uint16_t) override { return {}; }
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord&, const Blob&) override { return 0; }
    Blob Encrypt(uint16_t, const Blob&) override { return {}; }
    Blob Decrypt(uint16_t, const Blob&) override { return {}; }

protected:
    void DeleteRecord(uint16_t) override {}

private:
    void Select(bool ec) {
        if (ec && !twoApplications_) return;
        GetCardOS().SelectApp(hex2blob(ec ? ACOS::kECApplication : ACOS::kMainApplication));
        ecCurrent_ = ec;
    }

    bool twoApplications_;
    bool ecCurrent_ = false;
};

struct InstalledCard : AcosReader {
    explicit InstalledCard(bool twoApplications) {
        const AcosZrValues values{.serialNumber = {},
                                  .transportPin = hex2blob(sim::acos::kTransportPin),
                                  .soPin = kSoPin,
                                  .userPin = kUserPin,
                                  .label = {},
                                  .retryCounter = 3};
        twoApplications ? os->Install_zrProfileECC(values) : os->Install_zrProfile(values, ACOS::kMainApplication);
        os->GetCardAccess().ResetCard();
        profile = std::make_unique<InstalledProfile>(*os, twoApplications);
        Sent();
    }

    /// Whether the user PIN of the application has this value, after a reset.
    bool UserPinIs(std::string_view aid, const Blob& value) {
        os->GetCardAccess().ResetCard();
        os->SelectApp(hex2blob(aid));
        return Send("00200081", Filled(std::string(AsText(value)))) == sw::Ok;
    }

    std::unique_ptr<InstalledProfile> profile;
};

TEST(ACOSPIN, WorksInItsApplicationWithFieldsAsLongAsTheTokenInformationSays) {
    InstalledCard c(false);
    const Blob main = hex2blob(ACOS::kMainApplication);
    ACOSPIN user(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81, main);
    ACOSPIN so(*c.profile, PinKind::SO, pin_flag::Unblocks, 0x82, main);
    EXPECT_EQ(user.GetLimits(), (SizeRange{4, 8}));

    user.VerifyPin(kUserPin);
    EXPECT_THAT(c.Sent("0020"), ElementsAre("0020008108"
                                            "31323334ffffffff"));
    // Refused before any command, the selection of the PIN's application included.
    EXPECT_EQ(CardErrorOf([&] { user.VerifyPin(Blob{"123456789"}); }), "wrong PIN length, ACOSPIN::PaddingPIN, 0");
    so.VerifyPin(Blob{"anything"});
    EXPECT_EQ(CardErrorOf([&] { so.ChangePin(kSoPin, Blob{"11111111"}); }),
              "SO-PIN cannot be changed, ACOSPIN::SetPINValue, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());

    // A reset leaves the card in its MF, where 81 is no PIN: each change selects the application first.
    c.os->GetCardAccess().ResetCard();
    user.ChangePin(kUserPin, Blob{"5678"});
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"5678"}));

    // The PUK's value travels in the command, padded like the user PIN's; a wrong one changes nothing.
    EXPECT_THROW(user.UnlockPin(so, Blob{"12345678"}, Blob{"4321"}), InvalidPinException);
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"5678"}));
    c.os->GetCardAccess().ResetCard();
    c.Sent();
    user.UnlockPin(so, kSoPin, Blob{"4321"});
    EXPECT_THAT(c.Sent("8024"), ElementsAre("8024308210"
                                            "3837363534333231"
                                            "34333231ffffffff"));
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"4321"}));
}

TEST(ACOSzrECCPIN, ChangesThePinInBothApplications) {
    InstalledCard c(true);
    ACOSzrECCPIN user(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81);
    ACOSzrECCPIN so(*c.profile, PinKind::SO, pin_flag::Unblocks, 0x82);

    user.ChangePin(kUserPin, Blob{"5678"});
    EXPECT_THAT(c.Sent("0024"), ElementsAre("0024008110"
                                            "31323334ffffffff"
                                            "35363738ffffffff",
                                            "0024008110"
                                            "31323334ffffffff"
                                            "35363738ffffffff"));
    EXPECT_TRUE(c.profile->IsECCApplicationSelected());
    user.SetPINValue(so, kSoPin, Blob{"2468"});
    EXPECT_FALSE(c.profile->IsECCApplicationSelected());
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"2468"}));
    EXPECT_TRUE(c.UserPinIs(ACOS::kECApplication, Blob{"2468"}));

    // A change that the second application refuses or fails gives the first one its old value back, so that one
    // value logs in to both.
    const struct {
        const char* status;
        const char* error;
    } refusals[] = {{"6983", "PIN locked, ACOSPIN::ChangePin, 6983"},
                    {"6F00", "change pin failure, ACOSzrECCPIN::ChangePin, 6f00"},
                    {"6581", "change pin failure, ACOSzrECCPIN::ChangePin, 6581"}};
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        c.profile->SelectMainApplication();
        c.Sent();
        c.card.InjectAfter(2, sim::fault::Reply(sim::Hex(refusal.status)));
        EXPECT_EQ(CardErrorOf([&] { user.ChangePin(Blob{"2468"}, Blob{"1357"}); }), refusal.error);
        EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"2468"}));
        EXPECT_TRUE(c.UserPinIs(ACOS::kECApplication, Blob{"2468"}));
    }

    // A card that also fails the old value's return keeps them split, and the caller hears of the first failure.
    c.profile->SelectMainApplication();
    c.Sent();
    c.card.InjectAfter(2, sim::fault::Reply(sim::Hex("6F00")));
    c.card.InjectAfter(4, sim::fault::Reply(sim::Hex("6581")));
    EXPECT_EQ(CardErrorOf([&] { user.ChangePin(Blob{"2468"}, Blob{"1357"}); }),
              "change pin failure, ACOSzrECCPIN::ChangePin, 6f00");
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{"1357"}));
    EXPECT_TRUE(c.UserPinIs(ACOS::kECApplication, Blob{"2468"}));
}

TEST(ACOSzrECCPIN, SetsTheSOsValueOnceMoreWhereTheCardFailsItAndNoMore) {
    // The commands: the value set in the main application, the EC application's selection, the value set there. The
    // SO's value sets the user PIN whatever it held, so a command that the card fails is sent once more; a refusal
    // and a second failure reach the caller, with the SO's value sent no third time.
    const struct {
        std::vector<size_t> failed;
        const char* status;
        const char* error;
        size_t sets;
        const char* main;
        const char* ec;
    } cases[] = {
        {{0}, "6F00", "no error", 3, "2468", "2468"},
        {{2}, "6581", "no error", 3, "2468", "2468"},
        {{1}, "6F00", "no error", 2, "2468", "2468"},
        {{0, 1}, "6F00", "change pin failure, ACOSzrECCPIN::SetPINValue, 6f00", 2, "1234", "1234"},
        {{2, 3}, "6F00", "change pin failure, ACOSzrECCPIN::ChangePin, 6f00", 3, "2468", "1234"},
        {{2}, "6983", "PIN locked, ACOSPIN::ChangePin, 6983", 2, "2468", "1234"},
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(testing::PrintToString(failing.failed) + " " + failing.status);
        InstalledCard c(true);
        ACOSzrECCPIN user(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81);
        ACOSzrECCPIN so(*c.profile, PinKind::SO, pin_flag::Unblocks, 0x82);
        for (const size_t command : failing.failed)
            c.card.InjectAfter(command, sim::fault::Reply(sim::Hex(failing.status)));
        EXPECT_EQ(CardErrorOf([&] { user.UnlockPin(so, kSoPin, Blob{"2468"}); }), failing.error);
        EXPECT_EQ(c.Sent("8024").size(), failing.sets);
        EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, Blob{failing.main}));
        EXPECT_TRUE(c.UserPinIs(ACOS::kECApplication, Blob{failing.ec}));
    }
}

TEST(ACOSzrECCPIN, VerifiesInTheCurrentApplicationAndRefusesAWrongLengthBeforeAnyCommand) {
    InstalledCard c(true);
    ACOSzrECCPIN user(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81);
    c.Sent();
    EXPECT_EQ(CardErrorOf([&] { user.VerifyPin(Blob{"123456789"}); }), "wrong PIN length, ACOSzrECCPIN::PaddingPIN, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());
    user.VerifyPin(kUserPin);
    EXPECT_THAT(c.Sent("0020"), ElementsAre("0020008108"
                                            "31323334ffffffff"));
}

/// A PIN that no ACOS card holds, as a token of another kind could hand in.
struct ForeignPin : ITokenPIN {
    std::unique_ptr<ITokenPIN> Clone() const override { return std::make_unique<ForeignPin>(); }
    std::string GetName() const override { return "foreign"; }
    int32_t GetFlags() const override { return pin_flag::Unblocks; }
    PinKind GetKind() const override { return PinKind::SO; }
    bool IsInitialized() override { return true; }
    bool CheckPinLength(const Blob&) const override { return true; }
    void VerifyPin(const Blob&) override {}
    void ChangePin(const Blob&, const Blob&) override {}
    void UnlockPin(ITokenPIN&, const Blob&, const Blob&) override {}
    void SetPINValue(ITokenPIN&, const Blob&, const Blob&) override {}
};

TEST(ACOSzrPins, SetNoValueOnTheAuthorityOfAPinOfAnotherKind) {
    InstalledCard c(true);
    ForeignPin foreign;
    ACOSPIN user(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81, hex2blob(ACOS::kMainApplication));
    ACOSzrECCPIN ecc(*c.profile, PinKind::User, pin_flag::SignAndDecrypt, 0x81);
    c.Sent();
    EXPECT_EQ(CardErrorOf([&] { user.SetPINValue(foreign, kSoPin, Blob{"4321"}); }),
              "unlock pin not supported, ACOSPIN::SetPINValue, 0");
    EXPECT_EQ(CardErrorOf([&] { ecc.SetPINValue(foreign, kSoPin, Blob{"4321"}); }),
              "unlock pin not supported, ACOSzrECCPIN::SetPINValue, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());
    EXPECT_TRUE(c.UserPinIs(ACOS::kMainApplication, kUserPin));
}

}  // namespace
}  // namespace tul
