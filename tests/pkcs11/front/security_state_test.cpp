// What the card lets a caller do after each step of a PKCS#11 client: the card itself is asked which logins it still
// honours, so that a family that logs out by a reset and one that logs out by a command are held to the same rule.

#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

using testing::IsEmpty;

enum class Step {
    Logout,
    CloseAllSessions,
    Finalize,
    FinalizeWithTheSessionOpen,
    ChangeUserPin,
    UnblockAndLogout,
    LogoutAfterAFailedUnblock
};

struct Case {
    const char* kind;
    Step step;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.kind << " step " << static_cast<int>(row.step);
}

constexpr const char* kKinds[] = {"pkcs15",         "zr",      "starcos3", "starcos3-zr", "starcos2-zr",
                                  "cardos-v4-zr",   "acos-zr", "abacos",   "plusid",      "plusid-pkcs15",
                                  "feitian-pkcs15", "piv",     "fineid",   "ias",         "cardos-v4-hipath"};

constexpr char kPlusIdAdministratorLogout[] = "80220100";

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const char* kind : kKinds) {
        for (const Step step : {Step::Logout, Step::CloseAllSessions, Step::Finalize, Step::FinalizeWithTheSessionOpen,
                                Step::ChangeUserPin, Step::UnblockAndLogout}) {
            cases.push_back({kind, step});
        }
    }
    // A plusID device keeps its administrator logged in when it does not take the logout that ends an unblocking.
    for (const char* kind : {"plusid", "plusid-pkcs15"}) cases.push_back({kind, Step::LogoutAfterAFailedUnblock});
    return cases;
}

class SecurityState : public ModuleTest, public testing::WithParamInterface<Case> {
protected:
    /// The step, after the login that it ends where it has one. The session stays open where the step leaves it so.
    void Run(Step step) {
        session.emplace(Module());
        const auto logIn = [&](std::string_view pin, CK_USER_TYPE user) {
            session->Login(pin, user);
            ASSERT_THAT(card->HeldLogins(), testing::Not(IsEmpty())) << "the login reaches the card";
        };
        // One that fits wherever the old one does.
        const std::string newPin(userPin.rbegin(), userPin.rend());
        switch (step) {
            case Step::Logout:
                ASSERT_NO_FATAL_FAILURE(logIn(userPin, CKU_USER));
                RequireOk(C_Logout(*session));
                return;
            case Step::CloseAllSessions:
                ASSERT_NO_FATAL_FAILURE(logIn(userPin, CKU_USER));
                RequireOk(C_CloseAllSessions(kSlot));
                session.reset();
                return;
            case Step::Finalize:
                ASSERT_NO_FATAL_FAILURE(logIn(userPin, CKU_USER));
                session.reset();
                RequireOk(C_Finalize(nullptr));
                RequireOk(C_Initialize(nullptr));
                return;
            case Step::FinalizeWithTheSessionOpen:
                ASSERT_NO_FATAL_FAILURE(logIn(userPin, CKU_USER));
                RequireOk(C_Finalize(nullptr));
                session.reset();  // Its handle is no longer known.
                RequireOk(C_Initialize(nullptr));
                return;
            case Step::ChangeUserPin: {
                const std::string oldPin(userPin);
                RequireOk(C_SetPIN(*session, Input(oldPin), oldPin.size(), Input(newPin), newPin.size()));
                return;
            }
            case Step::UnblockAndLogout:
                // Some tokens keep the SO PIN to present it with the unblock, so the card need not see the login.
                session->Login(kSoPin, CKU_SO);
                RequireOk(C_InitPIN(*session, Input(newPin), newPin.size()));
                RequireOk(C_Logout(*session));
                return;
            case Step::LogoutAfterAFailedUnblock:
                session->Login(kSoPin, CKU_SO);
                card->InjectOn(kPlusIdAdministratorLogout, sim::fault::Status(sim::sw::ConditionsNotMet), 2);
                EXPECT_NE(C_InitPIN(*session, Input(newPin), newPin.size()), CKR_OK);
                ASSERT_THAT(card->HeldLogins(), testing::Not(IsEmpty())) << "the administrator stays logged in";
                RequireOk(C_Logout(*session));
                return;
        }
    }

    sim::Card* card = &Start(GetParam().kind);
    std::optional<Pkcs11Session> session;
};

TEST_P(SecurityState, LeavesNoLoginOnTheCard) {
    ASSERT_NO_FATAL_FAILURE(Run(GetParam().step));
    EXPECT_THAT(card->HeldLogins(), IsEmpty());
    session.reset();
    // A token opened anew logs no one in.
    const Pkcs11Session reopened(Module());
    CK_TOKEN_INFO info{};
    RequireOk(C_GetTokenInfo(kSlot, &info));
    EXPECT_THAT(card->HeldLogins(), IsEmpty()) << "after the token is opened anew";
}

INSTANTIATE_TEST_SUITE_P(Steps, SecurityState, testing::ValuesIn(Cases()));

}  // namespace
}  // namespace test
