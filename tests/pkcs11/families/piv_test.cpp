/*
 * Drives the PKCS#11 module through its C entry points against simulated PIV smart cards and
 * compares the outcome with what the card holds, which commands it received and what OpenSSL makes
 * of the signatures. A test starts a card, opens a session and, where the call needs it, stores an
 * administration key in the settings and logs in. Several tests repeat their checks after the card
 * is reinserted, which separates what reached the card from what the module merely held in memory.
 * Settings that shape the module's behaviour are put in place before the card is started or before
 * the module is initialized again.
 */
#include <functional>

#include "lib/tokens/piv/piv_settings.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "platform/settings.h"
#include "sim/piv/standard_card.h"
#include "tests/pkcs11/module_fixture.h"
#include "tests/support/piv_card.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using tul::Blob;

const Blob kMessage("to be signed");

// Generate and Relabel hand back the raw result code, so that a test can expect a refusal as well
// as a success. Write goes through the session's Create instead and returns a handle, which is why
// tests that expect it to fail wrap it in ResultOf.
class PivModule : public ModuleTest {
protected:
    // The settings entry is named after the card's ATR in hex, so the card has to be started
    // before its key can be stored. A failed assertion here leaves only this helper; the calling
    // test runs on.
    static void SetAdminKey(const sim::Card& card, std::string_view key) {
        ASSERT_TRUE(tul::StorePIVAdminKey(std::string(platform::kProductKey) + "\\" + sim::ToHex(card.Atr()), key));
    }

    // Asks for an RSA pair under the fixed id "new", by which a test can find the halves again, as
    // the two handles are dropped. The default of 1024 bits is the smallest size that the
    // mechanism list reports for the card.
    static CK_RV Generate(const Pkcs11Session& session, const char* label, CK_ULONG bits = 1024) {
        CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        Attributes publicHalf{{CKA_MODULUS_BITS, bits}};
        Attributes privateHalf{{CKA_TOKEN, true}, {CKA_LABEL, label}, {CKA_ID, "new"}};
        CK_OBJECT_HANDLE publicKey, privateKey;
        return C_GenerateKeyPair(session, &mechanism, publicHalf.data(), publicHalf.size(), privateHalf.data(),
                                 privateHalf.size(), &publicKey, &privateKey);
    }

    // The search names only the class, so the change goes to whichever private key Find returns
    // first.
    static CK_RV Relabel(const Pkcs11Session& session, const char* label) {
        Attributes change{{CKA_LABEL, label}};
        return C_SetAttributeValue(session, session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), change.data(), change.size());
    }

    // Gives neither label nor id: the module has to tie the certificate to its key by itself, and
    // Signs then follows the id that the new object reports.
    static CK_OBJECT_HANDLE Write(const Pkcs11Session& session, const Blob& certificate) {
        return session.Create({{CKA_CLASS, CKO_CERTIFICATE},
                               {CKA_TOKEN, true},
                               {CKA_CERTIFICATE_TYPE, CKC_X_509},
                               {CKA_VALUE, certificate}});
    }

    /// The sorted labels of the objects of a class.
    static std::vector<std::string> Labels(const Pkcs11Session& session, CK_OBJECT_CLASS kind) {
        std::vector<std::string> labels;
        for (const auto object : session.FindAll({{CKA_CLASS, kind}}))
            labels.push_back(tul::blob2string(session.Get(object, CKA_LABEL)));
        // Sorting frees the expected lists from the order in which the module enumerates objects;
        // those lists must therefore be written in sorted order themselves.
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    /// Whether the private key with the certificate's id signs as the certificate says.
    static bool Signs(const Pkcs11Session& session, CK_OBJECT_HANDLE certificate) {
        // A certificate and its private key are matched by nothing but a shared CKA_ID.
        const auto key = session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, session.Get(certificate, CKA_ID)}});
        // The check runs outside the module, with the public key taken from the certificate. Both
        // sides get the unhashed message, since the mechanism includes the SHA-256 step.
        return OpenSslKey::FromCertificate(session.Get(certificate, CKA_VALUE))
            .Verifies("SHA256", kMessage, session.Sign({CKM_SHA256_RSA_PKCS, nullptr, 0}, key, kMessage));
    }
};

TEST_F(PivModule, ListsAndSignsWithACardThatOtherSoftwareIssued) {
    Start("piv-standard");
    const Pkcs11Session session(Module());
    // Taken before the login, so certificates and their labels have to show in a public session.
    EXPECT_THAT(Labels(session, CKO_CERTIFICATE),
                ElementsAre("Card Authentication Key", "Digital Signature Key", "Key Management Key",
                            "PIV Authentication Key", "Retired Key Management Key 1"));
    session.Login(sim::piv::kStandardPin);
    for (const auto certificate : session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}}))
        EXPECT_TRUE(Signs(session, certificate));
}

TEST_F(PivModule, FillsTheWholeBufferWithTheCardsRandomBytesOrFails) {
    sim::Card& card = Start("piv");
    const Pkcs11Session session(Module());
    // At 8 bytes a reply, 20 bytes need three exchanges (8 + 8 + 4), so a single answer cannot
    // satisfy the request.
    Blob bytes(20);
    // One challenge of 8 bytes, and then none.
    card.InjectOn("0087", sim::fault::Reply(sim::Hex("7c0a81080102030405060708"
                                                     "9000")));
    // With the first 8 bytes delivered and the rest refused for good, the call has to report an
    // error rather than pass off a partly filled buffer as random.
    card.InjectOn("0087", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_EQ(C_GenerateRandom(session, bytes.data(), bytes.size()), CKR_DEVICE_ERROR);
    card.ClearFaults();
    EXPECT_EQ(C_GenerateRandom(session, bytes.data(), bytes.size()), CKR_OK);
    // Looks at the tail from byte 12 on, which a single reply of 8 bytes cannot reach: it must
    // differ from a fresh Blob.
    EXPECT_NE(bytes.slice(12), Blob(8));
}

TEST_F(PivModule, DescribesItselfByItsCardOS) {
    Start("piv-standard");
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(Unpadded(info.label), "PIV profile PIV profile");
    EXPECT_EQ(Unpadded(info.manufacturerID), "");
    EXPECT_EQ(Unpadded(info.model), "PIV profile");
    EXPECT_EQ(Unpadded(info.serialNumber), "");
    // Compared as a whole, so an additional flag fails the test just as a missing one does.
    EXPECT_EQ(info.flags, CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    EXPECT_EQ(info.ulMinPinLen, 6u);
    EXPECT_EQ(info.ulMaxPinLen, 8u);

    CK_ULONG count = 0;
    // The first call, without a buffer, only yields the count; the second fills a list of that
    // size.
    RequireOk(C_GetMechanismList(kSlot, nullptr, &count));
    std::vector<CK_MECHANISM_TYPE> offered(count);
    RequireOk(C_GetMechanismList(kSlot, offered.data(), &count));
    // Order matters: these entries have to open the module's list in just this sequence. Others
    // may follow them, and they are not checked.
    constexpr std::pair<CK_MECHANISM_TYPE, CK_FLAGS> kOnCard[] = {
        {CKM_RSA_PKCS, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA1_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA224_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA256_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA384_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA512_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_MD5_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_MD2_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_RSA_X_509, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY},
        {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    };
    // Has to stop the test, because the loop below indexes the offered list by positions of this
    // table.
    ASSERT_GE(offered.size(), std::size(kOnCard));
    for (size_t index = 0; index < std::size(kOnCard); ++index) {
        const auto [type, flags] = kOnCard[index];
        EXPECT_EQ(offered[index], type) << index;
        CK_MECHANISM_INFO mechanism{};
        RequireOk(C_GetMechanismInfo(kSlot, type, &mechanism));
        EXPECT_EQ(mechanism.flags, flags) << index;
        EXPECT_EQ(mechanism.ulMinKeySize, 1024u) << index;
        EXPECT_EQ(mechanism.ulMaxKeySize, 2048u) << index;
    }
}

TEST_F(PivModule, ShowsACertificateForAKeyOfAnotherKindAlone) {
    // The cast gives access to the card's applet. On a reference it throws if the card is of
    // another type, which fails the test at once.
    auto& card = dynamic_cast<sim::NativeCard&>(Start("piv-standard"));
    const Blob certificate = OpenSslKey::Ec().Certificate("elliptic");
    // Puts an elliptic-curve certificate into the slot directly on the card, past the module,
    // while the other slots stay as they were.
    sim::piv::WriteObject(card.App(), sim::piv::kKeyManagementCertificate,
                          sim::piv::CertificateContainer(sim::Bytes(certificate.begin(), certificate.end()), false));
    // The module is shut down around the reinsertion, so that it meets the altered card with a
    // fresh start.
    RequireOk(C_Finalize(nullptr));
    reader.Reinsert();
    RequireOk(C_Initialize(nullptr));

    const Pkcs11Session session(Module());
    session.Login(sim::piv::kStandardPin);
    EXPECT_EQ(session.Get(session.Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_LABEL, "Key Management Key"}}), CKA_VALUE),
              certificate);
    // The Key Management Key is absent from both key lists, although its certificate is still
    // shown.
    const auto others = ElementsAre("Card Authentication Key", "Digital Signature Key", "PIV Authentication Key",
                                    "Retired Key Management Key 1");
    EXPECT_THAT(Labels(session, CKO_PRIVATE_KEY), others);
    EXPECT_THAT(Labels(session, CKO_PUBLIC_KEY), others);
    for (const auto certificate : session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}})) {
        // Signs would look for a private key with this certificate's id, and the list above has
        // none for it.
        if (session.Get(certificate, CKA_LABEL) != Blob("Key Management Key")) {
            EXPECT_TRUE(Signs(session, certificate));
        }
    }
}

TEST_F(PivModule, ReplacesTheObjectsOfOneSlot) {
    SetAdminKey(Start("piv-standard"), sim::piv::kStandardAdministrationKey);
    // The new private key stays on the card and only its public half is read out below, so its
    // certificates cannot be self-signed and need a separate issuer.
    const OpenSslKey issuer = OpenSslKey::Rsa(1024);
    // Five slots as before, with two names changed: one by the relabelling, one by the generated
    // pair.
    const auto expected = ElementsAre("Card Authentication Key", "Digital Signature Key", "Login", "New Key Management",
                                      "Retired Key Management Key 1");
    {
        const Pkcs11Session session(Module());
        session.Login(kUserPin);
        ASSERT_EQ(Relabel(session, "Login"), CKR_OK);
        ASSERT_EQ(Generate(session, "New Key Management"), CKR_OK);
        EXPECT_THAT(Labels(session, CKO_PRIVATE_KEY), expected);
        // The card keeps one label for a key and its public key, which shows the new one at once.
        EXPECT_THAT(Labels(session, CKO_PUBLIC_KEY), expected);
        // One less than the card's five: the certificate of the replaced key has gone with it.
        EXPECT_EQ(Labels(session, CKO_CERTIFICATE).size(), 4u);

        const auto key = session.Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "new"}});
        const auto fresh =
            OpenSslKey::FromRsaPublicKey(session.Get(key, CKA_MODULUS), session.Get(key, CKA_PUBLIC_EXPONENT));
        // Two certificates for the same key in a row: the second takes the place of the first, so
        // the count below goes from 4 to 5 and not to 6.
        Write(session, fresh.Certificate("first", &issuer));
        EXPECT_TRUE(Signs(session, Write(session, fresh.Certificate("second", &issuer))));
        EXPECT_EQ(Labels(session, CKO_CERTIFICATE).size(), 5u);
    }
    reader.Reinsert();
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    // The certificates now carry the same names as the keys, including the one written without a
    // label.
    EXPECT_THAT(Labels(session, CKO_CERTIFICATE), expected);
    for (const auto certificate : session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}}))
        EXPECT_TRUE(Signs(session, certificate));
}

TEST_F(PivModule, ShowsAKeysNewLabelAndIdOnItsPublicKeyAndCertificateAsTheCardDoes) {
    sim::Card& card = Start("piv-standard");
    SetAdminKey(card, sim::piv::kStandardAdministrationKey);
    const Attributes renamed{{CKA_LABEL, "Login"}, {CKA_ID, "login"}};
    // The search and the labels read nothing from the card.
    const auto expectNamed = [&](const Pkcs11Session& session) {
        // Resets the count, so the zero checked below covers the search and the label reads. Signs
        // has to come after that check, because signing does need the card.
        card.ForgetCommands();
        const auto objects = session.FindAll({{CKA_ID, "login"}});
        // The private key, the public key and the certificate.
        ASSERT_EQ(objects.size(), 3u);
        for (const auto object : objects) EXPECT_EQ(session.Get(object, CKA_LABEL), Blob("Login"));
        EXPECT_EQ(card.CountCommands(), 0u);
        EXPECT_TRUE(Signs(session, session.Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "login"}})));
    };
    {
        const Pkcs11Session session(Module());
        session.Login(kUserPin);
        // Read before the change, which the session keeps.
        EXPECT_THAT(Labels(session, CKO_CERTIFICATE), testing::Contains("PIV Authentication Key"));
        // The call takes a template it may write to, hence a copy of the constant one.
        Attributes change = renamed;
        ASSERT_EQ(
            C_SetAttributeValue(session, session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), change.data(), change.size()),
            CKR_OK);
        expectNamed(session);
    }
    reader.Reinsert();
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    expectNamed(session);
}

// The card keeps one label and id for a key, its public key and its certificate, and a session without the login
// changes none of them: not even in the module's memory, from where the user's next write would take them to the card.
TEST_F(PivModule, KeepsTheLabelAndIdOfAKeyFromWhoeverHasNotLoggedIn) {
    Start("piv");
    {
        const Pkcs11Session session(Module());
        for (const CK_OBJECT_CLASS kind : {CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
            SCOPED_TRACE(kind);
            const auto object = session.Find({{CKA_CLASS, kind}, {CKA_LABEL, "PIV Authentication Key"}});
            // Label and id are tried in separate calls, so that the refusal of one cannot hide
            // that the other would be accepted.
            for (Attributes change : {Attributes{{CKA_LABEL, "outsider's"}}, Attributes{{CKA_ID, "outsider's"}}})
                EXPECT_EQ(C_SetAttributeValue(session, object, change.data(), change.size()), CKR_USER_NOT_LOGGED_IN);
        }
        session.Login(kUserPin);
        EXPECT_TRUE(session.FindAll({{CKA_LABEL, "outsider's"}}).empty());
        EXPECT_TRUE(session.FindAll({{CKA_ID, "outsider's"}}).empty());
        // A write by the user that should alter nothing. It gives refused values, had any stayed
        // in memory, their chance to reach the card, where the searches after the reinsertion
        // would find them.
        ASSERT_EQ(Relabel(session, "PIV Authentication Key"), CKR_OK);
    }
    reader.Reinsert();
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    EXPECT_TRUE(session.FindAll({{CKA_LABEL, "outsider's"}}).empty());
    EXPECT_TRUE(session.FindAll({{CKA_ID, "outsider's"}}).empty());
}

TEST_F(PivModule, WritesNothingWithoutTheRightAdministrationKey) {
    sim::Card& card = Start("piv");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    const auto certificate = session.Find({{CKA_LABEL, "PIV Authentication Key"}, {CKA_CLASS, CKO_CERTIFICATE}});
    const Blob value = session.Get(certificate, CKA_VALUE);
    // The card's state before any attempt; the comparison further down shows that none of the
    // refused writes left a trace.
    const sim::Bytes before = card.Snapshot();

    // Neither value can serve as a key, and the answer is the one for a missing login, even though
    // the user is logged in.
    for (const char* unusable : {"", "no digits"}) {
        SetAdminKey(card, unusable);
        EXPECT_EQ(Generate(session, "PIV Authentication"), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(Relabel(session, "other"), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(ResultOf([&] { Write(session, value); }), CKR_USER_NOT_LOGGED_IN);
    }
    // Thirty-two digits have the form of a key but are the wrong one, so the attempt gets further
    // and the relabelling ends in a different code from the one above.
    SetAdminKey(card, std::string(32, '4'));
    EXPECT_NE(Generate(session, "PIV Authentication"), CKR_OK);
    EXPECT_NE(ResultOf([&] { Write(session, value); }), CKR_OK);
    EXPECT_EQ(Relabel(session, "other"), CKR_DEVICE_ERROR);
    EXPECT_EQ(ResultOf([&] { session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}}); }), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(card.Snapshot(), before);
    // The failed relabel has the card read anew: the session shows the label that the card kept, and the key signs.
    EXPECT_TRUE(Signs(session, session.Find({{CKA_LABEL, "PIV Authentication Key"}, {CKA_CLASS, CKO_CERTIFICATE}})));
}

// A card whose administration key the settings lack takes no write; once the login has run out, that refusal is one
// that a new login answers, as it is on every other card.
TEST_F(PivModule, EndsALoginThatHasRunOutBeforeItMissesTheAdministrationKey) {
    // The clock is later moved by 301 seconds, one more than this limit.
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    sim::Card& card = Start("piv-standard");
    const Pkcs11Session session(Module());
    const OpenSslKey issuer = OpenSslKey::Rsa(1024);
    // The lambdas have distinct types, which std::function brings into one array. They refer to
    // the session and the issuer, so both have to outlive it.
    const std::pair<const char*, std::function<CK_RV()>> writes[] = {
        {"key pair", [&] { return Generate(session, "PIV Authentication"); }},
        {"label", [&] { return Relabel(session, "other"); }},
        {"certificate", [&] { return ResultOf([&] { Write(session, issuer.Certificate("late")); }); }},
    };
    session.Login(kUserPin);
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // Within the login the key is all that is missing, and the login stands.
        card.ForgetCommands();
        EXPECT_EQ(write(), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(card.CountCommands(), 0u);
        // Both refusals carry the same code, so the session state is what tells them apart: still
        // logged in here, back to public once the time has run out.
        EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
        clock.Sleep(std::chrono::seconds(301));
        EXPECT_EQ(write(), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
        // The next kind of write has to begin within a login again.
        session.Login(kUserPin);
    }
}

TEST_F(PivModule, LeavesItToTheUnblockingToCheckThePuk) {
    sim::Card& card = Start("piv");
    const Pkcs11Session session(Module());
    // Three wrong attempts use up the PIN, so that even the right one is refused afterwards.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(ResultOf([&] { session.Login("000000"); }), CKR_PIN_INCORRECT);
    EXPECT_EQ(ResultOf([&] { session.Login(kUserPin); }), CKR_PIN_LOCKED);

    const auto unblock = [&](std::string_view puk) {
        card.ForgetCommands();
        // The login as security officer succeeds with a wrong PUK too, as no PIN verification
        // (instruction 20) goes to the card. The PUK is first put to the test by C_InitPIN.
        session.Login(puk, CKU_SO);
        EXPECT_EQ(card.CountCommands("0020"), 0u);
        // The result is kept until after the logout, which has to happen either way: the second
        // call of this lambda could not log in on a session that already is.
        const CK_RV result = C_InitPIN(session, Input("654321"), 6);
        RequireOk(C_Logout(session));
        return result;
    };
    EXPECT_EQ(unblock("00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(unblock(kSoPin), CKR_OK);
    session.Login("654321");
    // The old PIN is right, so the refusal is due to the new one: five digits, one below the
    // minimum of 6.
    EXPECT_EQ(C_SetPIN(session, Input("654321"), 6, Input("12345"), 5), CKR_PIN_LEN_RANGE);
}

TEST_F(PivModule, InstallsTheAppletWithTheLabelAsItsKeyAndNeverLogsThat) {
    sandbox.Set("PROFILE", "PIV");
    sandbox.Set("MEMORY_SIZE_BYTE", "20000");
    sim::Card& card = Start("pkcs15");
    // Static, so that the lambda below can append to it without a capture and still pass as a
    // plain callback.
    static std::string log;
    QVSetLogCallback([](const char* line, uint32_t) { log += line; });

    // A label that is no key must not cost the card its content.
    EXPECT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(std::string(32, ' '))), CKR_FUNCTION_FAILED);
    // The old label is still there, so the refused call left the card as it was.
    EXPECT_EQ(Unpadded(TokenInfo().label), "Demo card");
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(kPivAdminKey)), CKR_OK);
    // Hex 6ea8 is 28328, not the 20000 set above.
    EXPECT_EQ(AppletFileSpace(card, "80a80500"), "6ea8") << "the applet's own size, whatever the setting";
    RequireOk(C_Finalize(nullptr));

    // The settings change while the module is shut down, and the next C_Initialize starts it with
    // them.
    sandbox.Set("CARD_TABLES", "piv");
    SetAdminKey(card, kPivAdminKey);
    RequireOk(C_Initialize(nullptr));
    const Pkcs11Session session(Module());
    session.Login("47385926");
    // Succeeds only if the label given to C_InitToken did become the card's administration key,
    // since that is the key now stored in the settings.
    EXPECT_EQ(Generate(session, "first"), CKR_OK);

    QVSetLogCallback(nullptr);
    // Shows that the log did receive something; without this, an empty log would pass the next
    // check.
    EXPECT_THAT(log, HasSubstr("C_InitToken"));
    EXPECT_THAT(log, Not(HasSubstr(kPivAdminKey)));
    // The key was stored through the settings above, yet it must not appear there in readable
    // form.
    EXPECT_THAT(sandbox.Read("settings.ini"), Not(HasSubstr(kPivAdminKey)));
}

}  // namespace
}  // namespace test
