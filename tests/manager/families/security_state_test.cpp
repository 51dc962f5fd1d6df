// What the card lets a caller do after each of the manager's steps: the card itself is asked which logins it still
// honours, so that a family that logs out by a reset and one that logs out by a command are held to the same rule.

#include "manager/families/tables.h"
#include "manager/shell/commands/item_data.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using testing::IsEmpty;

constexpr char kStarcosCardPin[] = "87654321";
constexpr char kNewUserPin[] = "654321";

constexpr char kNewSoPin[] = "87654321";
/// On ACOS with an EC application: the selection of the main application, which a login reads after the other.
constexpr char kMainApplicationSelection[] = "00a4040c08d276000098a00000";

enum class Step {
    Logout,
    LogInOverAFailingCard,
    ChangeUserPin,
    ChangeUserPinLoggedIn,
    ChangeSOPin,
    ChangeSOPinLoggedIn,
    UnlockUserPin,
    CreateProfile,
    CreatePkcs15Profile
};

struct Case {
    const char* kind;
    Step step;
    /// The logins that the step leaves on purpose.
    sim::Logins kept = {};
    /// The node whose command the step is, where it is not the reader's.
    const char* at = test::SimulatedReader::kName;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.kind << " step " << static_cast<int>(row.step) << " at " << row.at;
}

const Case kCases[] = {
    {"zr", Step::Logout},
    {"pkcs15", Step::Logout},
    {"starcos3", Step::Logout},
    {"starcos3-zr", Step::Logout},
    {"starcos2-zr", Step::Logout},
    {"plusid", Step::Logout},
    {"plusid-pkcs15", Step::Logout},
    {"cardos-v4-zr", Step::Logout},
    {"acos-zr", Step::Logout},
    {"abacos", Step::Logout},
    {"acos-trustsign", Step::Logout, {}, "Container DF_SIG"},
    {"acos-trustsign", Step::Logout, {}, "Container DF_DEC"},
    // The card fails after the PIN is verified in one application, where the login reads the other's objects.
    {"acos-zr-ecc", Step::LogInOverAFailingCard},
    {"zr", Step::ChangeUserPin},
    {"pkcs15", Step::ChangeUserPin},
    {"starcos3", Step::ChangeUserPin},
    {"plusid", Step::ChangeUserPin},
    {"cardos-v4-zr", Step::ChangeUserPin},
    {"acos-zr", Step::ChangeUserPin},
    // TrustSign changes the PIN of one container's key, which the card checks for the change alone.
    {"acos-trustsign", Step::ChangeUserPin, {}, "Container DF_SIG"},
    {"acos-trustsign", Step::ChangeUserPin, {}, "Container DF_DEC"},
    // A user who is logged in stays so through the change: the token holds the new PIN for the commands to come.
    {"zr", Step::ChangeUserPinLoggedIn, {{sim::Hex("d276000098000000"), 0x01}}},
    {"starcos3", Step::ChangeUserPinLoggedIn, {{{}, 0x85}}},
    // A container that is logged in has the card check its PIN at the login.
    {"acos-trustsign", Step::ChangeUserPinLoggedIn, {{sim::Hex("df70"), 0x81}}, "Container DF_SIG"},
    // The card's SO PINs are its issuer's: the token refuses to change them, and a container's login stays as it was.
    {"acos-trustsign", Step::ChangeSOPin, {}, "Container DF_SIG"},
    {"acos-trustsign", Step::ChangeSOPin, {}, "Container DF_DEC"},
    {"acos-trustsign", Step::ChangeSOPinLoggedIn, {{sim::Hex("df71"), 0x81}}, "Container DF_DEC"},
    {"zr", Step::UnlockUserPin},
    {"pkcs15", Step::UnlockUserPin},
    {"starcos3", Step::UnlockUserPin},
    {"plusid", Step::UnlockUserPin},
    {"cardos-v4-zr", Step::UnlockUserPin},
    {"acos-zr", Step::UnlockUserPin},
    // A blank card is installed; a personalised one is erased first.
    {"starcos3-blank", Step::CreateProfile},
    {"starcos3-blank", Step::CreatePkcs15Profile},
    {"starcos3", Step::CreatePkcs15Profile},
    {"starcos2-blank", Step::CreateProfile},
    {"plusid-blank", Step::CreateProfile},
    {"plusid", Step::CreateProfile},
};

struct SecurityState : testing::TestWithParam<Case>, test::TokenBench {
    SecurityState() : TokenBench(GetParam().kind) {
        manager.Expand();
        manager.Select(GetParam().at);
    }

    void Run(Step step) {
        const tul::Blob userPin(userPin_);
        switch (step) {
            case Step::Logout:
                EXPECT_THAT(LogInHere(), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
                ASSERT_THAT(card->HeldLogins(), testing::Not(IsEmpty())) << "the login reaches the card";
                RunHere(Command::Logout);
                return;
            case Step::LogInOverAFailingCard:
                card->InjectOn(kMainApplicationSelection, sim::fault::Status(0x6F00));
                EXPECT_THAT(LogInHere(), testing::ElementsAre(testing::StartsWith("Error: ")));
                card->ClearFaults();
                return;
            case Step::ChangeUserPinLoggedIn:
                EXPECT_THAT(LogInHere(), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
                [[fallthrough]];
            case Step::ChangeUserPin:
                manager.user.pinChanges = {{userPin, tul::Blob(kNewUserPin)}};
                EXPECT_THAT(RunHere(Command::ChangeUserPin), testing::ElementsAre(testing::StartsWith("Info: ")));
                EXPECT_EQ(manager.user.pinChanges.size(), 0u);
                return;
            case Step::ChangeSOPinLoggedIn:
                EXPECT_THAT(LogInHere(), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
                [[fallthrough]];
            case Step::ChangeSOPin: {
                manager.user.pinChanges = {{tul::Blob(test::kSoPin), tul::Blob(kNewSoPin)}};
                // No menu offers it, but the container's command asks for the change.
                tzTreeItemData& container = *manager.Tree().GetSelection().data;
                EXPECT_FALSE(container.OnCommand(Command::ChangeSOPin));
                EXPECT_EQ(container.GetErrorText(), "SO-PIN cannot be changed");
                EXPECT_EQ(manager.user.pinChanges.size(), 0u);
                return;
            }
            case Step::UnlockUserPin:
                manager.user.pinChanges = {{tul::Blob(test::kSoPin), tul::Blob(kNewUserPin)}};
                // A card may refuse to unblock a PIN that is not blocked; the SO PIN that it was shown counts no more
                // either way.
                manager.Run(Command::UnlockUserPin);
                EXPECT_EQ(manager.user.pinChanges.size(), 0u);
                return;
            case Step::CreateProfile:
            case Step::CreatePkcs15Profile: {
                const std::string_view kind = GetParam().kind;
                // The administrator PIN of the device, or the card PIN of a card that is erased first.
                if (kind.starts_with("plusid")) {
                    manager.user.texts = {std::string(test::kSoPin)};
                } else if (!kind.ends_with("-blank")) {
                    manager.user.texts = {kStarcosCardPin};
                }
                manager.user.profiles = {test::TypedProfile(
                    step == Step::CreatePkcs15Profile ? kPkcs15Profile : kCorporateProfile, kStarcosCardPin)};
                EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
                EXPECT_TRUE(manager.user.profiles.empty()) << "the dialog was shown";
                return;
            }
        }
    }

private:
    bool AtTheReader() const { return std::string_view(GetParam().at) == test::SimulatedReader::kName; }

    /// A container's commands are in its popup menu only.
    test::Messages RunHere(Command command) {
        return AtTheReader() ? manager.Run(command) : manager.RunFromContextMenu(command);
    }

    test::Messages LogInHere() {
        if (AtTheReader()) return manager.Login(userPin_);
        manager.user.pins = {userPin_};
        return RunHere(Command::Login);
    }

    std::string userPin_{test::UserPinOf(GetParam().kind)};
};

TEST_P(SecurityState, LeavesNoLoginOnTheCardAfterTheStep) {
    ASSERT_NO_FATAL_FAILURE(Run(GetParam().step));
    EXPECT_EQ(card->HeldLogins(), GetParam().kept);
    manager.Expand();
    EXPECT_EQ(card->HeldLogins(), GetParam().kept) << "after the token is opened again";
}

INSTANTIATE_TEST_SUITE_P(Steps, SecurityState, testing::ValuesIn(kCases));

}  // namespace
}  // namespace manager
