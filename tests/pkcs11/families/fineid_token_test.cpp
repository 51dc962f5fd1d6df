/*
 * Runs the PKCS #11 module against a simulated Java card with the FinEID applet, and checks both
 * the module's answers and the applet's own state. The fixture opens the card; its signing helper
 * feeds scripted answers to the PIN dialog, signs, and verifies with the public key of the same
 * ID. Several tests reinsert the card before they check, so that a result must have outlived the
 * old session.
 */
#include <deque>

#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "platform/prompts.h"
#include "sim/core/fault.h"
#include "sim/java/fineid_applet.h"
#include "sim/java/java_card.h"
#include "tests/pkcs11/scripted_prompts.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using sim::java::FinEidApplet;
using testing::ElementsAre;
using testing::SizeIs;
using tul::Blob;

constexpr auto kPin2 = "694027";
constexpr auto kPrompt = "Insert your signature PIN";

class FinEidModule : public TokenTest {
protected:
    FinEidModule() { Open("fineid"); }

    // The cast is unchecked: it holds only while the fixture's card is a JavaCard.
    sim::Application& Applet() { return static_cast<sim::java::JavaCard*>(card)->InstalledApplet(FinEidApplet::kAid); }
    CK_OBJECT_HANDLE Find(CK_OBJECT_CLASS objectClass, std::string_view id) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_ID, id}});
    }

    // Returns the module's result code for one signature. Dialogs take the answers in order, and
    // one that finds none left counts as cancelled. The shown prompts are cleared first, so a test
    // sees those of the last call alone.
    CK_RV Sign(std::string_view id, std::deque<std::string> answers = {}) {
        prompts.answers = std::move(answers);
        prompts.shown.clear();
        return ResultOf([&] {
            const Blob signature = session->Sign({CKM_SHA256_RSA_PKCS}, Find(CKO_PRIVATE_KEY, id), kMessage);
            // A signature that does not verify fails the test here, yet the returned code stays
            // CKR_OK.
            EXPECT_TRUE(RsaKeyOf(Find(CKO_PUBLIC_KEY, id)).Verifies("SHA256", kMessage, signature));
        });
    }

    static constexpr std::string_view kFirstKey = "\x45";
    static constexpr std::string_view kSignatureKey = "\x46";
    ScriptedPrompts prompts;
};

TEST_F(FinEidModule, AsksForPin2BeforeEveryUseOfTheSignatureKey) {
    EXPECT_EQ(Sign(kFirstKey), CKR_OK);
    EXPECT_THAT(prompts.shown, ElementsAre());
    EXPECT_EQ(Sign(kSignatureKey, {kPin2}), CKR_OK);
    EXPECT_THAT(prompts.shown, ElementsAre(kPrompt));
    EXPECT_EQ(Sign(kSignatureKey), CKR_FUNCTION_CANCELED);

    EXPECT_EQ(Sign(kSignatureKey, {"000000"}), CKR_PIN_INCORRECT);
    EXPECT_EQ(Applet().PinStore().At(FinEidApplet::kSignaturePin).triesLeft, 2);
    EXPECT_EQ(Applet().PinStore().At(FinEidApplet::kUserPin).triesLeft, 3);
}

TEST_F(FinEidModule, TellsAWrongSignaturePinFromACardErrorAndALockedPin) {
    // The injected status answers the VERIFY command (INS 20) in place of a PIN result, so even
    // the right PIN gives a device error, and no try is spent.
    card->InjectOn("0020", sim::fault::Status(0x6f00));
    EXPECT_EQ(Sign(kSignatureKey, {kPin2}), CKR_DEVICE_ERROR);
    EXPECT_EQ(Applet().PinStore().At(FinEidApplet::kSignaturePin).triesLeft, 3);
    // The tries run from 3 to 0, and the third wrong PIN is still told as incorrect. Only the next
    // attempt, with the right PIN, hears of the lock.
    for (int tries = 3; tries > 0; --tries) EXPECT_EQ(Sign(kSignatureKey, {"000000"}), CKR_PIN_INCORRECT);
    EXPECT_EQ(Sign(kSignatureKey, {kPin2}), CKR_PIN_LOCKED);
}

// The card keeps no secret keys, but whoever is not logged in hears first that the login is missing.
TEST_F(FinEidModule, RefusesASecretKeyOnTheCardAndAsksForTheLoginFirst) {
    const auto store = [&] {
        return ResultOf([&] {
            session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                             {CKA_KEY_TYPE, CKK_DES3},
                             {CKA_TOKEN, true},
                             {CKA_VALUE, Blob(24, 0x5a)}});
        });
    };
    EXPECT_EQ(store(), CKR_FUNCTION_NOT_SUPPORTED);
    RequireOk(C_Logout(*session));
    EXPECT_EQ(store(), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(FinEidModule, OffersRsaOf1024BitsAndDigestsAlone) {
    std::vector<CK_MECHANISM_TYPE> types(40);
    // Goes in as the room in the array and comes back as the number of mechanisms written.
    CK_ULONG count = types.size();
    ASSERT_EQ(C_GetMechanismList(kSlot, types.data(), &count), CKR_OK);
    types.resize(count);
    const std::vector<CK_MECHANISM_TYPE> rsa{
        CKM_RSA_PKCS,        CKM_SHA1_RSA_PKCS, CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS,
        CKM_SHA512_RSA_PKCS, CKM_MD5_RSA_PKCS,  CKM_MD2_RSA_PKCS,    CKM_RSA_X_509,       CKM_RSA_PKCS_KEY_PAIR_GEN};
    ASSERT_GT(types.size(), rsa.size());
    EXPECT_EQ(std::vector(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(rsa.size())), rsa);
    for (size_t index = 0; index < types.size(); ++index) {
        CK_MECHANISM_INFO info;
        ASSERT_EQ(C_GetMechanismInfo(kSlot, types[index], &info), CKR_OK);
        if (index < rsa.size()) {
            EXPECT_EQ(info.ulMinKeySize, 1024u) << index;
            EXPECT_EQ(info.ulMaxKeySize, 1024u) << index;
        } else {
            EXPECT_EQ(info.flags, CKF_DIGEST) << index;
        }
    }
}

TEST_F(FinEidModule, ChangesPin2FromItsDialogAndByItsOwnFunction) {
    constexpr auto kChange = ScriptedPrompts::kChangeButton;
    // The first prompt takes the change button, a wrong old PIN and a new one, which fails. The
    // second takes the button, the right old PIN and the new one. The third takes the new PIN and
    // signs. Hence seven answers but three PIN prompts.
    EXPECT_EQ(Sign(kSignatureKey, {kChange, "000000", "222222", kChange, kPin2, "222222", "222222"}), CKR_OK);
    EXPECT_THAT(prompts.shown, ElementsAre(kPrompt, "Change signature PIN failed", kPrompt,
                                           "The signature PIN was successfully changed", kPrompt));
    // The change is abandoned for want of answers and leads back to the PIN prompt, which is then
    // cancelled too.
    EXPECT_EQ(Sign(kSignatureKey, {kChange}), CKR_FUNCTION_CANCELED);
    EXPECT_THAT(prompts.shown, ElementsAre(kPrompt, kPrompt));

    EXPECT_EQ(SetPIN2(kSlot, Input("222222"), 6, Input("333333"), 6), CKR_OK);
    Reinsert();
    EXPECT_EQ(Sign(kSignatureKey, {"333333"}), CKR_OK);
}

TEST_F(FinEidModule, ListsEachPlaceOnceWhateverIsPutThere) {
    // The new pair takes the place of the signature key, so the number of keys stays at two.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}});
    EXPECT_EQ(session->Get(pair.privateKey, CKA_ID), Blob(kSignatureKey));

    const Blob certificate = SampleRsaKey().Certificate("someone");
    ImportPrivateKey(SampleRsaKey(), true);
    WriteCertificate(certificate, kFirstKey);
    WriteCertificate(certificate, "root");
    // The first round checks the session that made the changes, the second the card after
    // reinsertion.
    for (int round = 0; round < 2; ++round, Reinsert()) {
        for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
            EXPECT_THAT(session->FindAll({{CKA_CLASS, objectClass}}), SizeIs(2));
        }
        EXPECT_EQ(session->Get(Find(CKO_CERTIFICATE, kFirstKey), CKA_VALUE), certificate);
        EXPECT_EQ(session->Get(Find(CKO_CERTIFICATE, "root"), CKA_LABEL), Blob("auth. and encipherment cert."));
        EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, Find(CKO_PRIVATE_KEY, kFirstKey), SampleRsaKey().Encrypt(kMessage)),
                  kMessage);
        EXPECT_EQ(Sign(kFirstKey), CKR_OK);
    }
}

TEST_F(FinEidModule, ReportsAFullCardAndLosesNothing) {
    const Blob before = session->Get(Find(CKO_CERTIFICATE, kFirstKey), CKA_VALUE);
    Applet().Files().SetFreeMemory(0);
    EXPECT_NE(ResultOf([&] { WriteCertificate(Blob(2500, 0x30), kFirstKey); }), CKR_OK);
    Reinsert();
    EXPECT_EQ(session->Get(Find(CKO_CERTIFICATE, kFirstKey), CKA_VALUE), before);
}

TEST_F(FinEidModule, StaysAFinEidCardWhenItIsInitialised) {
    // C_InitToken takes no label length: it reads 32 bytes padded with blanks, here 5 + 27.
    const std::string label = "Fresh" + std::string(27, ' ');
    // C_InitToken refuses a token that still has a session open.
    session.reset();
    sandbox.Set("FINEID_INSTALL_PIN", "short");
    EXPECT_NE(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(label)), CKR_OK);
    EXPECT_EQ(Applet().Keys().size(), 2u);

    sandbox.Set("FINEID_INSTALL_PIN", "777777");
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(label)), CKR_OK);
    EXPECT_EQ(Unpadded(TokenInfo().label), "Fresh");
    session.emplace(Module());
    session->Login("47385926");
    // The PIN set in the environment for the initialisation is now the signature PIN.
    EXPECT_EQ(Sign(kSignatureKey, {"777777"}), CKR_OK);
}

}  // namespace
}  // namespace test
