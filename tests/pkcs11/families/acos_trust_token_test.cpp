#include "pkcs11/families/acos/acos_trust_token.h"

#include <functional>

#include "sim/acos/issued_cards.h"
#include "tests/pkcs11/scripted_prompts.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

const std::string kPin(sim::acos::kUserPin);

class AcosTrustFamily : public TokenTest {
protected:
    AcosTrustFamily() { Open("acos-trustsign"); }

    /// Signs with the RSA key of the decryption application; OpenSSL checks the signature against its certificate.
    CK_RV Sign(std::deque<std::string> answers = {}) {
        prompts.answers = std::move(answers);
        prompts.shown.clear();
        card->ForgetCommands();
        return ResultOf([&] {
            const CK_OBJECT_HANDLE key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "key id 1"}});
            const tul::Blob signature = session->Sign({CKM_RSA_PKCS}, key, kMessage);
            const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "key id 1"}});
            EXPECT_TRUE(OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE))
                            .Verifies(nullptr, kMessage, signature));
        });
    }

    /// The VERIFY commands since the last signature.
    std::vector<std::string> Verifications() const {
        std::vector<std::string> found;
        for (const std::string& command : card->Commands()) {
            if (command.starts_with("0020")) found.push_back(command.substr(0, 8));
        }
        return found;
    }

    ScriptedPrompts prompts;
};

TEST_F(AcosTrustFamily, AsksForEachKeysPinAtItsFirstUseAndAgainAfterLogout) {
    CK_TOKEN_INFO info;
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_EQ(Unpadded(info.label), "ACOS TrustSign");
    EXPECT_EQ(Unpadded(info.manufacturerID), "AustriaCard ACOS");
    EXPECT_EQ(info.flags, CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}), SizeIs(2));
    // It neither wraps nor unwraps, and the EC key signs only over SHA-1.
    constexpr CK_ULONG kSigns = CKF_HW | CKF_SIGN | CKF_VERIFY;
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
                                      {CKM_RSA_PKCS, 512, 1536, kSigns | CKF_ENCRYPT | CKF_DECRYPT},
                                      {CKM_ECDSA_SHA1, 161, 256, kSigns},
                                  }));

    // A wrong PIN costs a try of the key's own PIN, and is asked for again next time.
    EXPECT_NE(Sign({"999999"}), CKR_OK);
    EXPECT_THAT(Verifications(), ElementsAre("00200081"));
    EXPECT_EQ(Sign({kPin}), CKR_OK);
    EXPECT_THAT(prompts.shown, SizeIs(1));
    EXPECT_TRUE(prompts.offeredHex);
    EXPECT_EQ(Sign(), CKR_OK);
    EXPECT_THAT(prompts.shown, IsEmpty());

    RequireOk(C_Logout(*session));
    session->Login("anything");
    EXPECT_EQ(Sign(), CKR_USER_NOT_LOGGED_IN);
    EXPECT_THAT(prompts.shown, SizeIs(1));

    // The card keeps its certificates, and the object stays.
    prompts.answers = {kPin};
    const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "key id 1"}});
    card->ForgetCommands();
    EXPECT_EQ(C_DestroyObject(*session, certificate), CKR_DEVICE_ERROR);
    EXPECT_THAT(Verifications(), ElementsAre("00200081"));
    EXPECT_FALSE(session->Get(certificate, CKA_VALUE).empty());
}

TEST_F(AcosTrustFamily, ShowsTheFreeMemoryThatTheCardToldAtItsInsertion) {
    const CK_TOKEN_INFO told = TokenInfo();
    EXPECT_EQ(told.ulFreePublicMemory, 0U);
    EXPECT_GT(told.ulFreePrivateMemory, 0U);
    EXPECT_NE(told.ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);
    card->ForgetCommands();
    EXPECT_EQ(TokenInfo().ulFreePrivateMemory, told.ulFreePrivateMemory);
    EXPECT_THAT(card->Commands(), IsEmpty());

    // A card that does not tell leaves it unknown.
    card->InjectOn("80fa", sim::fault::Status(0x6D00));
    Reinsert();
    EXPECT_EQ(TokenInfo().ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(TokenInfo().ulFreePublicMemory, 0U);
}

TEST_F(AcosTrustFamily, ChangesAKeysPinInTheDialogAndGoesOnWithTheNewOne) {
    EXPECT_EQ(Sign({ScriptedPrompts::kChangeButton, kPin, "654321"}), CKR_OK);
    RequireOk(C_Logout(*session));
    session->Login("anything");
    EXPECT_NE(Sign({kPin}), CKR_OK);
    EXPECT_EQ(Sign({"654321"}), CKR_OK);
    EXPECT_EQ(C_InitPIN(*session, Input("123456"), 6), CKR_USER_NOT_LOGGED_IN);
}

// The card keeps a key's PIN verified from the use on, also through a change in the dialog; the steps that end the
// login end that too.
TEST_F(AcosTrustFamily, LeavesNoPinVerifiedOnTheCardOnceTheLoginHasEnded) {
    const struct {
        const char* step;
        std::deque<std::string> answers;
        std::function<void()> end;
    } kCases[] = {
        {"logout", {kPin}, [&] { RequireOk(C_Logout(*session)); }},
        {"change, then logout",
         {ScriptedPrompts::kChangeButton, kPin, "654321"},
         [&] { RequireOk(C_Logout(*session)); }},
        {"all sessions closed", {"654321"}, [&] { RequireOk(C_CloseAllSessions(kSlot)); }},
        {"finalize",
         {"654321"},
         [&] {
             session.reset();
             RequireOk(C_Finalize(nullptr));
             RequireOk(C_Initialize(nullptr));
         }},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.step);
        LogIn();
        ASSERT_EQ(Sign(row.answers), CKR_OK);
        ASSERT_THAT(card->HeldLogins(), Not(IsEmpty())) << "the use reaches the card";
        row.end();
        EXPECT_THAT(card->HeldLogins(), IsEmpty());
    }
}

TEST_F(AcosTrustFamily, KeepsTheObjectsOfTheRSAKeyButNotThoseOfTheECKey) {
    const struct {
        CK_OBJECT_CLASS objectClass;
        const char* id;
        CK_RV destroyed;
    } cases[] = {
        {CKO_PRIVATE_KEY, "key id 1", CKR_FUNCTION_NOT_SUPPORTED},
        {CKO_PUBLIC_KEY, "key id 1", CKR_FUNCTION_NOT_SUPPORTED},
        {CKO_PRIVATE_KEY, "key id 0", CKR_OK},
        {CKO_PUBLIC_KEY, "key id 0", CKR_OK},
    };
    card->ForgetCommands();
    // Nothing of them is changed either; a certificate takes a change and keeps what it was.
    const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "key id 0"}});
    // The EC key's subject is its certificate's; its public half, made in software, has none.
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "key id 0"}}), CKA_SUBJECT),
              session->Get(certificate, CKA_SUBJECT));
    EXPECT_TRUE(session->Get(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "key id 0"}}), CKA_SUBJECT).empty());
    const tul::Blob label = session->Get(certificate, CKA_LABEL);
    EXPECT_EQ(Set(certificate, {{CKA_LABEL, "renamed"}}), CKR_OK);
    EXPECT_EQ(session->Get(certificate, CKA_LABEL), label);
    for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        EXPECT_EQ(Set(session->Find({{CKA_CLASS, objectClass}, {CKA_ID, "key id 0"}}), {{CKA_LABEL, "renamed"}}),
                  CKR_FUNCTION_NOT_SUPPORTED)
            << objectClass;
    }
    for (const auto& row : cases) {
        const CK_OBJECT_HANDLE object = session->Find({{CKA_CLASS, row.objectClass}, {CKA_ID, row.id}});
        EXPECT_EQ(C_DestroyObject(*session, object), row.destroyed) << row.objectClass << " " << row.id;
    }
    // Only objects went.
    EXPECT_THAT(card->Commands(), IsEmpty());
}

TEST_F(AcosTrustFamily, ACancelledChangeEndsTheUseOfTheKey) {
    // The change dialog gets no answers.
    EXPECT_EQ(Sign({ScriptedPrompts::kChangeButton}), CKR_FUNCTION_FAILED);
    EXPECT_THAT(prompts.shown, SizeIs(1));
    EXPECT_THAT(Verifications(), IsEmpty());
    EXPECT_EQ(Sign({kPin}), CKR_OK);
}

TEST_F(AcosTrustFamily, SetsNoPinAndStoresNothing) {
    card->ForgetCommands();
    const tul::Blob pin(kPin);
    EXPECT_EQ(C_SetPIN(*session, Input(pin), pin.size(), Input("654321"), 6), CKR_FUNCTION_FAILED);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_CERTIFICATE},
                         {CKA_CERTIFICATE_TYPE, CKC_X_509},
                         {CKA_TOKEN, true},
                         {CKA_VALUE, session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_VALUE)}}),
              CKR_FUNCTION_FAILED);
    EXPECT_THAT(card->Commands(), IsEmpty());
}

}  // namespace
}  // namespace test
