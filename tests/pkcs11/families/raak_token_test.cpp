/*
 * Runs a simulated card of kind "raak" through the PKCS#11 functions and checks the listed
 * objects, signing, decryption, PIN change and token figures. The tests share the fixture's
 * `session` and `card`: they change the applet's files or inject faults on chosen commands, then
 * watch what the module returns. Reinserting makes the module read the card anew, so a change
 * meant to affect the listing must come before it, and a fault meant for a later call must come
 * after it.
 */
#include "pkcs11/families/minidriver/raak_token.h"

#include "sim/java/raak_applet.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"

namespace PKCS11 {
namespace {

using test::kMessage;

class RaakFamily : public test::TokenTest {};

TEST_F(RaakFamily, ShowsTheContainersKeysByTheirNamesAndTheCardsFigures) {
    Open("raak");
    CK_TOKEN_INFO info{};
    test::RequireOk(C_GetTokenInfo(kSlot, &info));
    EXPECT_EQ(test::Unpadded(info.label), sim::java::kRaakLabel);
    EXPECT_EQ(test::Unpadded(info.manufacturerID), "Raak Technologies");
    EXPECT_EQ(test::Unpadded(info.model), "Raak Minidriver");
    // The field is 16 characters long with no terminating zero, so the string is built from its
    // full size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber),
              "3322110055447766");
    // The flags are compared as a whole, so an additional one such as CKF_RNG fails the test too.
    EXPECT_EQ(info.flags, CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    EXPECT_GT(info.ulFreePrivateMemory, 0U);
    EXPECT_GT(info.ulTotalPrivateMemory, 0U);
    EXPECT_EQ(info.ulMinPinLen, 4U);
    EXPECT_EQ(info.ulMaxPinLen, 16U);

    // Each key's private and public halves and its certificate, key by key.
    std::vector<CK_ULONG> classes;
    // An empty template matches every object, so the check below covers order and number as well
    // as classes.
    for (const CK_OBJECT_HANDLE object : session->FindAll({})) classes.push_back(Number(object, CKA_CLASS));
    EXPECT_THAT(classes, testing::ElementsAre(CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE, CKO_PRIVATE_KEY,
                                              CKO_PUBLIC_KEY, CKO_CERTIFICATE));

    struct Expected {
        const char* label;
        const char* id;
        bool decrypts;
    };
    for (const Expected& key : {Expected{"Demo key", "0001", true}, Expected{"Signature key", "0102", false}}) {
        SCOPED_TRACE(key.label);
        // The id serves twice: "0102" as hex gives the two bytes 01 02 for CKA_ID, and as text it
        // ends the label "certificate 0102".
        const tul::Blob id = tul::hex2blob(key.id);
        const CK_OBJECT_HANDLE privateKey = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, id}});
        EXPECT_EQ(session->Get(privateKey, CKA_LABEL), tul::Blob(key.label));
        EXPECT_EQ(Flag(privateKey, CKA_DECRYPT), key.decrypts);
        EXPECT_EQ(TryGet(privateKey, CKA_PRIVATE_EXPONENT), CKR_FUNCTION_NOT_SUPPORTED);
        const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, id}});
        EXPECT_EQ(session->Get(certificate, CKA_LABEL), tul::Blob(std::string("certificate ") + key.id));
        for (const CK_OBJECT_HANDLE object : {privateKey, certificate}) EXPECT_FALSE(Flag(object, CKA_MODIFIABLE));

        // The public key comes from the certificate and the check runs in OpenSSL, so it also
        // shows that the certificate belongs to the private key with the same id.
        const auto openssl = test::OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
        EXPECT_TRUE(openssl.Verifies("SHA256", kMessage, session->Sign({CKM_SHA256_RSA_PKCS}, privateKey, kMessage)));
        if (key.decrypts) {
            EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, privateKey, openssl.Encrypt(kMessage)), kMessage);
        }
    }
}

TEST_F(RaakFamily, ListsAPublicKeyThatTheCardDidNotGiveAndReadsItOnFirstUse) {
    Open("raak");
    // The signature key without its certificate, while the card gives no modulus.
    auto& applet = dynamic_cast<sim::java::RaakApplet&>(
        dynamic_cast<sim::java::JavaCard&>(*card).InstalledApplet(sim::java::RaakApplet::kAid));
    applet.SetFile("mscp/ksc01", {});
    // Both the emptied file and this refusal must be in place before the reinsertion, or the
    // module could get the modulus from either source while it lists the objects.
    card->InjectOn("b0560201", sim::fault::Status(0x6A88), sim::Card::kForever);
    Reinsert();
    std::vector<CK_ULONG> classes;
    for (const CK_OBJECT_HANDLE object : session->FindAll({})) classes.push_back(Number(object, CKA_CLASS));
    EXPECT_THAT(classes, testing::ElementsAre(CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE, CKO_PRIVATE_KEY,
                                              CKO_PUBLIC_KEY));
    const auto signatureKey = [&](CK_OBJECT_CLASS objectClass) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_ID, tul::hex2blob("0102")}, {CKA_LABEL, "Signature key"}});
    };
    // The handle is taken while the card still refuses, so the key is known only by its id and
    // label here.
    const CK_OBJECT_HANDLE publicKey = signatureKey(CKO_PUBLIC_KEY);

    // From here the card answers again, and verifying through the same handle works only if the
    // module now fetches the modulus, without another reinsertion.
    card->ClearFaults();
    const tul::Blob signature = session->Sign({CKM_SHA256_RSA_PKCS}, signatureKey(CKO_PRIVATE_KEY), kMessage);
    EXPECT_EQ(Verify({CKM_SHA256_RSA_PKCS}, publicKey, kMessage, signature), CKR_OK);
}

// Only what the card answers, such as the refusal above, leaves a public key without its numbers: a card that fails, or
// is gone, while it is asked is told, and the next call asks it again.
TEST_F(RaakFamily, TellsACardThatFailsToGiveAPublicKeyAndAsksItAgainOnTheNextCall) {
    Open("raak");
    auto& applet = dynamic_cast<sim::java::RaakApplet&>(
        dynamic_cast<sim::java::JavaCard&>(*card).InstalledApplet(sim::java::RaakApplet::kAid));
    applet.SetFile("mscp/ksc01", {});
    for (const test::Failure& failure : test::Failures()) {
        SCOPED_TRACE(failure.name);
        // Each round needs a fresh start: this brings back a card that the previous failure pulled
        // and drops the key numbers read in that round.
        Reinsert();
        const CK_OBJECT_HANDLE publicKey =
            session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, tul::hex2blob("0102")}, {CKA_LABEL, "Signature key"}});
        // The fault comes after the search, so the listing succeeds and the attribute call is the
        // first to meet it.
        card->InjectOn("b0560201", failure.Fault(), sim::Card::kForever);
        CK_ULONG type = CKK_RSA;
        CK_ATTRIBUTE attribute{CKA_KEY_TYPE, &type, sizeof type};
        EXPECT_EQ(C_GetAttributeValue(*session, publicKey, &attribute, 1),
                  failure.pulls ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR);
        card->ClearFaults();
        // A pulled card cannot be asked again in this round; the next round's reinsertion restores
        // it.
        if (failure.pulls) continue;
        // The same handle must still work, which shows that the failure was not kept as the key's
        // answer. The modulus of 128 bytes is that of a 1024-bit key.
        EXPECT_EQ(Number(publicKey, CKA_KEY_TYPE), CKK_RSA);
        EXPECT_EQ(session->Get(publicKey, CKA_MODULUS).size(), 128u);
    }
}

TEST_F(RaakFamily, ChangesOnlyTheUserPinAndCreatesNothing) {
    Open("raak");
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}}), CKR_FUNCTION_NOT_SUPPORTED);
    // The old PIN passed is always kUserPin, so this helper works only until the first change that
    // succeeds.
    const auto setPin = [&](const std::string& fresh) {
        return C_SetPIN(*session, test::Input(test::kUserPin), test::kUserPin.size(), test::Input(fresh), fresh.size());
    };
    // The module holds a new PIN to no length of its own: the card refuses one of a single digit.
    card->ForgetCommands();
    EXPECT_EQ(setPin("7"), CKR_FUNCTION_FAILED);
    EXPECT_EQ(card->CountCommands("b0240000"), 1U);

    const std::string fresh = "2468";
    EXPECT_EQ(setPin(fresh), CKR_OK);
    // Without the logout, the logins below would be refused because the user is already logged in,
    // whatever the PIN.
    test::RequireOk(C_Logout(*session));
    EXPECT_EQ(C_Login(*session, CKU_USER, test::Input(test::kUserPin), test::kUserPin.size()), CKR_PIN_INCORRECT);
    EXPECT_EQ(C_Login(*session, CKU_USER, test::Input(fresh), fresh.size()), CKR_OK);
}

TEST_F(RaakFamily, AsksTheCardForTheFreeMemoryEachTimeButForItsCapacityOnce) {
    Open("raak");
    // The capacity has been read by now.
    card->ForgetCommands();
    for (int call = 0; call < 2; ++call) TokenInfo();
    // Two calls give two commands, one each; a repeated capacity read with the same prefix would
    // raise the count.
    EXPECT_EQ(card->CountCommands("b0560100"), 2U);
}

TEST_F(RaakFamily, ForgetsADestroyedKeyUntilTheCardIsReadAgain) {
    Open("raak");
    const test::Attributes demoKey{{CKA_LABEL, "Demo key"}};
    const auto keys = session->FindAll(demoKey);
    // The label matches the private and the public key but not their certificate, which is
    // labelled "certificate 0001".
    ASSERT_EQ(keys.size(), 2U);
    for (const CK_OBJECT_HANDLE key : keys) EXPECT_EQ(C_DestroyObject(*session, key), CKR_OK);
    EXPECT_TRUE(session->FindAll(demoKey).empty());
    // Both keys return after the reinsertion, so destroying them took them out of the module's
    // list and not off the card.
    Reinsert();
    EXPECT_EQ(session->FindAll(demoKey).size(), 2U);
}

}  // namespace
}  // namespace PKCS11
