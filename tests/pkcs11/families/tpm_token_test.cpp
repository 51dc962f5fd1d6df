/*
 * Drives the PKCS#11 module against a software TPM 1.2 and checks what an application sees of it:
 * slot, token, keys, data, certificates, password changes and the end of a login. The main fixture
 * prepares the TPM user before the module starts and finalises the module before the TPM goes.
 * Tests reach the TPM as the last slot, and many restart the module to tell what was stored from
 * what was merely held in memory. One parameterised suite watches the provider for secrets left
 * after a login ends; the last suite starts the module itself, because its settings are what
 * varies.
 */
#include <functional>

#include <openssl/evp.h>

#include "lib/cards/encoding/digest_info.h"
#include "lib/tables/library.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "tests/pkcs11/module_fixture.h"
#include "tests/pkcs11/tpm_fixture.h"
#include "tests/support/software_tpm.h"
#include "tests/support/stand_in_tss.h"
#include "tests/support/watched_tss.h"

/// The provider loses the key structures that it parses while it changes a password.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak sanitizer's own name
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    // The LeakSanitizer runtime finds this function by its symbol name, hence the C linkage and
    // the default visibility. The pattern silences leaks with a libtspi.so frame in their
    // allocation stack; other leaks are still reported.
    return "leak:libtspi.so";
}

namespace test {
namespace {

using tul::Blob;

// The PKCS#11 calls take strlen of this, which counts bytes: in UTF-8 the 12 characters make 12 +
// 1 + 6 + 3 + 1 = 23 bytes. The mix of scripts shows whether the conversion for the TPM keeps
// characters beyond ASCII.
constexpr char kPassword[] = "Пароль-äöü€1";  // 12 characters
constexpr char kNewPassword[] = "ünd-wieder";
const Blob kMessage("signed in the TPM");

// EVP_Digest is not told the size of the output buffer, so the blob must already have the 20 bytes
// of a SHA-1 digest.
Blob Sha1(tul::ByteView data) {
    Blob digest(20);
    EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
    return digest;
}

// Lists the slots with or without a token, because of CK_FALSE. The count goes in as the room in
// the array and comes back as the number of slots filled in; with more than 8 slots the call would
// return CKR_BUFFER_TOO_SMALL.
std::vector<CK_SLOT_ID> Slots() {
    CK_SLOT_ID slots[8];
    CK_ULONG count = std::size(slots);
    RequireOk(C_GetSlotList(CK_FALSE, slots, &count));
    return {slots, slots + count};
}

/// The module with a software TPM that has an owner and a user for this account, and no card in the reader.
class TpmModule : public ModuleTest {
protected:
    void SetUp() override {
        REQUIRE_SOFTWARE_TPM(tpm);
        // The user must exist and the sandbox must be set up before C_Initialize, so that the
        // module starts with this TPM and this account.
        PrepareTpmUser(sandbox, tpm, kPassword);
        RequireOk(C_Initialize(nullptr));
    }

    // The loop ends at the first result other than CKR_OK, so it also copes with a module that was
    // never initialised. The TPM is a member of the fixture and is destroyed only after this has
    // run.
    void TearDown() override {
        while (C_Finalize(nullptr) == CKR_OK) continue;  // before the TPM goes
    }

    /// As if another process loaded the module.
    static void Restart() {
        // Finalising ends every session and login of the module, so handles from before must not
        // be used afterwards. What is found after the restart comes from what was stored.
        RequireOk(C_Finalize(nullptr));
        RequireOk(C_Initialize(nullptr));
    }

    // Makes a 2048-bit pair and returns its private half, which stays on the token. The public
    // template carries no CKA_ID, yet PublicKeyOf finds the public half by the id given here. It
    // needs a login; without one the failure surfaces as CKR_USER_NOT_LOGGED_IN through ResultOf.
    static CK_OBJECT_HANDLE Generate(const Pkcs11Session& session, const char* id) {
        CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        Attributes publicHalf{{CKA_MODULUS_BITS, CK_ULONG{2048}}};
        Attributes privateHalf{{CKA_TOKEN, true}, {CKA_ID, id}, {CKA_SIGN, true}};
        CK_OBJECT_HANDLE publicKey, privateKey;
        RequireOk(C_GenerateKeyPair(session, &mechanism, publicHalf.data(), publicHalf.size(), privateHalf.data(),
                                    privateHalf.size(), &publicKey, &privateKey));
        return privateKey;
    }

    /// A data object of the TPM whose value is "private value".
    static CK_OBJECT_HANDLE PrivateNote(const Pkcs11Session& session) {
        return session.Create(
            {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_VALUE, "private value"}});
    }

    // Rebuilds the key in OpenSSL from the modulus and exponent that the module reports, so that
    // signatures are verified independently of the TPM.
    static OpenSslKey PublicKeyOf(const Pkcs11Session& session, const char* id) {
        const CK_OBJECT_HANDLE key = session.Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}});
        return OpenSslKey::FromRsaPublicKey(session.Get(key, CKA_MODULUS), session.Get(key, CKA_PUBLIC_EXPONENT));
    }

    static CK_OBJECT_HANDLE PrivateKey(const Pkcs11Session& session, const char* id) {
        return session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, id}});
    }

    SoftwareTpm tpm;
};

TEST_F(TpmModule, ShowsTheTpmAfterTheReadersAsTheAccountsToken) {
    const std::vector<CK_SLOT_ID> slots = Slots();
    // One slot is the reader's and the other the TPM's, which comes last; hence slots.back()
    // below.
    ASSERT_EQ(slots.size(), 2u);
    CK_SLOT_INFO slot;
    RequireOk(C_GetSlotInfo(slots.back(), &slot));
    EXPECT_EQ(Unpadded(slot.slotDescription), "qvTSS");
    EXPECT_EQ(Unpadded(slot.manufacturerID), "quorrelvantix");
    EXPECT_EQ(slot.flags, CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    // Folds a version into one number for the comparison: 1.1 becomes 1 * 10 + 1 = 11, and 1.0
    // becomes 10.
    EXPECT_EQ(slot.hardwareVersion.major * 10 + slot.hardwareVersion.minor, 11);
    EXPECT_EQ(slot.firmwareVersion.major * 10 + slot.firmwareVersion.minor, 10);
    CK_TOKEN_INFO token;
    RequireOk(C_GetTokenInfo(slots.back(), &token));
    // The serial number field of CK_TOKEN_INFO holds 16 characters, so only the start of the
    // account's SID fits.
    EXPECT_EQ(Unpadded(token.serialNumber), platform::Accounts::Get().Current()->sid.substr(0, 16));
    EXPECT_EQ(token.flags, CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    // A TPM 1.2 answers the version capability with 1.1, which its specification fixes for that question.
    const std::string model = Unpadded(token.manufacturerID) + " TPM 1.1";
    // The model field also holds 16 characters, of which " TPM 1.1" takes 8. The comparison
    // therefore holds for a manufacturer name of up to 8 characters.
    EXPECT_EQ(Unpadded(token.model), model);
    EXPECT_EQ(Unpadded(token.label), platform::Accounts::Get().Current()->name + " " + model);

    // The TPM's own mechanisms come first, each for keys of 512 to 2048 bits.
    const struct {
        CK_MECHANISM_TYPE type;
        CK_FLAGS flags;
    } kMechanisms[] = {
        {CKM_RSA_PKCS, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY},
        {CKM_SHA1_RSA_PKCS, CKF_HW | CKF_SIGN | CKF_VERIFY},
        {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    };
    std::vector<CK_MECHANISM_TYPE> types(32);
    CK_ULONG count = types.size();
    RequireOk(C_GetMechanismList(slots.back(), types.data(), &count));
    // The list may go on with further mechanisms; the loop below fixes just the first three and
    // their order.
    ASSERT_GE(count, std::size(kMechanisms));
    for (size_t i = 0; i < std::size(kMechanisms); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(types[i], kMechanisms[i].type);
        CK_MECHANISM_INFO info;
        RequireOk(C_GetMechanismInfo(slots.back(), kMechanisms[i].type, &info));
        EXPECT_EQ(info.flags, kMechanisms[i].flags);
        EXPECT_EQ(info.ulMinKeySize, 512u);
        EXPECT_EQ(info.ulMaxKeySize, 2048u);
    }

    const Pkcs11Session session(Module());
    // The wrong password differs from the right one in its last character alone, so a comparison
    // that stopped early or dropped part of the text would let it in. The refusal must leave the
    // session public and must not hinder the correct login that follows.
    EXPECT_EQ(C_Login(session, CKU_USER, Input("Пароль-äöü€2"), strlen("Пароль-äöü€2")), CKR_PIN_INCORRECT);
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
    session.Login(kPassword);
    EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
}

TEST_F(TpmModule, SignsWithGeneratedAndImportedKeysHereAndInANewProcess) {
    // This key is made outside the TPM, so the test holds both halves and can check the imported
    // copy against the original.
    const OpenSslKey outside = OpenSslKey::Rsa(2048);
    {
        // The inner block closes the session before Restart finalises the module under it.
        const Pkcs11Session session(Module());
        session.Login(kPassword);
        Generate(session, "generated");
        session.Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                        {CKA_KEY_TYPE, CKK_RSA},
                        {CKA_TOKEN, true},
                        {CKA_ID, "imported"},
                        {CKA_MODULUS, outside.Number("n")},
                        {CKA_PUBLIC_EXPONENT, outside.Number("e")},
                        {CKA_PRIVATE_EXPONENT, outside.Number("d")},
                        {CKA_PRIME_1, outside.Number("rsa-factor1")},
                        {CKA_PRIME_2, outside.Number("rsa-factor2")}});
    }
    Restart();
    const Pkcs11Session session(Module());
    session.Login(kPassword);
    const OpenSslKey generated = PublicKeyOf(session, "generated");
    EXPECT_TRUE(generated.Verifies(
        "SHA1", kMessage, session.Sign({CKM_SHA1_RSA_PKCS, nullptr, 0}, PrivateKey(session, "generated"), kMessage)));
    // CKM_RSA_PKCS pads its input and does not hash it, so the caller supplies the whole
    // DigestInfo: a 15-byte prefix and the 20-byte digest, 35 bytes together. CKM_SHA1_RSA_PKCS
    // above builds the same structure from the message itself.
    const Blob block = tul::MakeDigestInfo("SHA1", Sha1(kMessage));
    EXPECT_TRUE(outside.Verifies("SHA1", kMessage,
                                 session.Sign({CKM_RSA_PKCS, nullptr, 0}, PrivateKey(session, "imported"), block)));
    EXPECT_EQ(session.Decrypt({CKM_RSA_PKCS, nullptr, 0}, PrivateKey(session, "imported"), outside.Encrypt(kMessage)),
              kMessage);
    // The ciphertext must be as long as the modulus, 256 bytes for this 2048-bit key, so 129 bytes
    // are refused for their length.
    EXPECT_EQ(ResultOf([&] { session.Decrypt({CKM_RSA_PKCS}, PrivateKey(session, "imported"), Blob(129, 0x01)); }),
              CKR_ENCRYPTED_DATA_LEN_RANGE);
}

TEST_F(TpmModule, PrivateDataReadsBackUnderTheNewPasswordHereAndInANewProcess) {
    {
        const Pkcs11Session session(Module());
        const Attributes data{{CKA_CLASS, CKO_DATA},
                              {CKA_TOKEN, true},
                              {CKA_PRIVATE, true},
                              {CKA_LABEL, "note"},
                              {CKA_VALUE, "private value"}};
        // Refused for want of a login. The same template succeeds right after the login, so
        // nothing but the login was at fault.
        EXPECT_EQ(ResultOf([&] { session.Create(data); }), CKR_USER_NOT_LOGGED_IN);
        session.Login(kPassword);
        session.Create(data);
        // A wrong old password in C_SetPIN gives CKR_FUNCTION_FAILED, whereas C_Login answers a
        // wrong password with CKR_PIN_INCORRECT.
        EXPECT_EQ(C_SetPIN(session, Input("wrong"), 5, Input(kNewPassword), strlen(kNewPassword)), CKR_FUNCTION_FAILED);
        // The failed change leaves the login as it was: the storage key still answers to it.
        Generate(session, "after a wrong password");
        RequireOk(C_SetPIN(session, Input(kPassword), strlen(kPassword), Input(kNewPassword), strlen(kNewPassword)));
        // The session stays logged in across the change, and data written under the old password
        // must still open. The search names just the class, as the note is the one data object
        // stored so far.
        EXPECT_EQ(session.Get(session.Find({{CKA_CLASS, CKO_DATA}}), CKA_VALUE), Blob("private value"));
        session.Create({{CKA_CLASS, CKO_DATA},
                        {CKA_TOKEN, true},
                        {CKA_PRIVATE, true},
                        {CKA_LABEL, "later"},
                        {CKA_VALUE, "written later"}});
        Generate(session, "after the change");
    }
    Restart();
    const Pkcs11Session session(Module());
    // A fresh start has no password in memory, so this shows that the change was made where it
    // lasts: the old password is refused and the new one opens both the note from before the
    // change and the one from after it.
    EXPECT_EQ(C_Login(session, CKU_USER, Input(kPassword), strlen(kPassword)), CKR_PIN_INCORRECT);
    session.Login(kNewPassword);
    EXPECT_EQ(session.Get(session.Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "note"}}), CKA_VALUE),
              Blob("private value"));
    EXPECT_EQ(session.Get(session.Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "later"}}), CKA_VALUE),
              Blob("written later"));
    Generate(session, "in a new process");
}

TEST_F(TpmModule, EndsALoginAfterTheConfiguredTime) {
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    const Pkcs11Session session(Module());
    session.Login(kPassword);
    const CK_OBJECT_HANDLE note = PrivateNote(session);
    const CK_OBJECT_HANDLE key = Generate(session, "timed");
    // The clock belongs to the fixture. 280 seconds are within the limit of 300, so the read
    // succeeds; 21 more make 301 since the login but only 21 since the read. The refusal that
    // follows shows that the read did not extend the login.
    clock.Sleep(std::chrono::seconds(280));
    EXPECT_EQ(session.Get(note, CKA_VALUE), Blob("private value"));
    clock.Sleep(std::chrono::seconds(21));
    CK_MECHANISM sign{CKM_SHA1_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(C_SignInit(session, &sign, key), CKR_USER_NOT_LOGGED_IN);
    session.Login(kPassword);
    CK_MECHANISM decipher{CKM_RSA_PKCS, nullptr, 0};
    clock.Sleep(std::chrono::seconds(301));
    // The key handle dates from the first login and must still be recognised: the answer is
    // CKR_USER_NOT_LOGGED_IN, not one about an invalid handle.
    EXPECT_EQ(C_DecryptInit(session, &decipher, key), CKR_USER_NOT_LOGGED_IN);
    session.Login(kPassword);
    clock.Sleep(std::chrono::seconds(301));
    EXPECT_EQ(ResultOf([&] {
                  session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}});
              }),
              CKR_USER_NOT_LOGGED_IN);
    // Once a call has met the expired login, the session itself reports that it is public again.
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);

    // Nor is private data read or made once the login has run out, and a refused change changes nothing.
    const CK_OBJECT_HANDLE open =
        session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, false}, {CKA_VALUE, "public value"}});
    session.Login(kPassword);
    clock.Sleep(std::chrono::seconds(301));
    EXPECT_EQ(ResultOf([&] { session.Get(note, CKA_VALUE); }), CKR_USER_NOT_LOGGED_IN);
    Attributes hide{{CKA_PRIVATE, true}};
    // Turning a public object private needs the login as well. The two reads after the refusal
    // check that neither the flag nor the value was changed halfway.
    EXPECT_EQ(C_SetAttributeValue(session, open, hide.data(), hide.size()), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(session.Get(open, CKA_PRIVATE), Blob{CK_FALSE});
    EXPECT_EQ(session.Get(open, CKA_VALUE), Blob("public value"));
}

TEST_F(TpmModule, LogsNobodyInWhoOnlyChangedThePassword) {
    const Pkcs11Session session(Module());
    // C_SetPIN proves the old password by itself and so works in a public session. That must not
    // count as a login, which the refused private object shows; the login at the end confirms that
    // the new password is in force.
    RequireOk(C_SetPIN(session, Input(kPassword), strlen(kPassword), Input(kNewPassword), strlen(kNewPassword)));
    EXPECT_EQ(ResultOf([&] {
                  session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_VALUE, "x"}});
              }),
              CKR_USER_NOT_LOGGED_IN);
    session.Login(kNewPassword);
}

TEST_F(TpmModule, KeepsPrivateDataAndMakesNoKeyOnceTheLoginHasRunOut) {
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    const Pkcs11Session session(Module());
    session.Login(kPassword);
    const CK_OBJECT_HANDLE note = PrivateNote(session);
    const CK_OBJECT_HANDLE open =
        session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, false}, {CKA_VALUE, "open value"}});
    // Three routes to the same refusal: reading private data, encrypting public data by making it
    // private, and creating a key. They run as void functions so that ResultOf can turn what they
    // throw into a return code.
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"read", [&] { session.Get(note, CKA_VALUE); }},
        {"made private",
         [&] {
             CK_BBOOL yes = CK_TRUE;
             CK_ATTRIBUTE hidden{CKA_PRIVATE, &yes, sizeof yes};
             RequireOk(C_SetAttributeValue(session, open, &hidden, 1));
         }},
        {"generate", [&] { Generate(session, "late"); }},
    };
    for (const auto& [what, attempt] : attempts) {
        SCOPED_TRACE(what);
        // Each attempt starts from a login that is 301 seconds old, one past the limit. The new
        // login after it restarts the time for the next attempt.
        clock.Sleep(std::chrono::seconds(301));
        EXPECT_EQ(ResultOf(attempt), CKR_USER_NOT_LOGGED_IN);
        session.Login(kPassword);
    }
    EXPECT_EQ(session.Get(note, CKA_VALUE), Blob("private value"));
    // The refused generation must leave neither half of a pair behind; the search by id alone
    // would find either.
    EXPECT_THAT(session.FindAll({{CKA_ID, "late"}}), testing::IsEmpty());
}

TEST_F(TpmModule, KeepsTheCertificateOfAKeyWithItsKey) {
    const OpenSslKey issuer = OpenSslKey::Rsa(1024);
    Blob certificate;
    {
        const Pkcs11Session session(Module());
        session.Login(kPassword);
        Generate(session, "mine");
        // A separate issuer signs the certificate, so the key in the TPM is its subject and not
        // its signer. The subject's public key and the CKA_ID are what tie it to the pair.
        certificate = PublicKeyOf(session, "mine").Certificate("mine", &issuer);
        session.Create({{CKA_CLASS, CKO_CERTIFICATE},
                        {CKA_TOKEN, true},
                        {CKA_CERTIFICATE_TYPE, CKC_X_509},
                        {CKA_ID, "mine"},
                        {CKA_VALUE, certificate}});
    }
    Restart();
    const Pkcs11Session session(Module());
    session.Login(kPassword);
    const std::vector<CK_OBJECT_HANDLE> found = session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "mine"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(session.Get(found.front(), CKA_VALUE), certificate);
}

TEST_F(TpmModule, CertificatesWithoutAKeyKeepAFileEach) {
    const Blob first = OpenSslKey::Rsa(1024).Certificate("first");
    const Blob second = OpenSslKey::Rsa(1024).Certificate("second");
    {
        const Pkcs11Session session(Module());
        session.Login(kPassword);
        for (const Blob& value : {first, second}) {
            // Both certificates carry the same label, and it contains path characters. Were the
            // label used as the file name, the second would replace the first or land outside the
            // store.
            session.Create({{CKA_CLASS, CKO_CERTIFICATE},
                            {CKA_TOKEN, true},
                            {CKA_CERTIFICATE_TYPE, CKC_X_509},
                            {CKA_LABEL, "../same"},
                            {CKA_VALUE, value}});
        }
    }
    Restart();
    const Pkcs11Session session(Module());
    std::vector<Blob> values;
    for (const CK_OBJECT_HANDLE certificate : session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}})) {
        values.push_back(session.Get(certificate, CKA_VALUE));
    }
    // The order in which the objects are listed is not part of the promise, so the values are
    // compared without it. No login is made before reading: certificates are public.
    EXPECT_THAT(values, testing::UnorderedElementsAre(first, second));
}

TEST_F(TpmModule, RefusesWhatTheStoreDoesNotTakeAndKeepsSessionObjectsOutOfIt) {
    const OpenSslKey outside = OpenSslKey::Rsa(1024);
    const Blob certificate = outside.Certificate("refused");
    const Attributes privateKey{{CKA_CLASS, CKO_PRIVATE_KEY},
                                {CKA_KEY_TYPE, CKK_RSA},
                                {CKA_TOKEN, true},
                                {CKA_PRIME_1, outside.Number("rsa-factor1")},
                                {CKA_PRIME_2, outside.Number("rsa-factor2")},
                                {CKA_PRIVATE_EXPONENT, outside.Number("d")}};
    const Attributes x509{
        {CKA_CLASS, CKO_CERTIFICATE}, {CKA_TOKEN, true}, {CKA_CERTIFICATE_TYPE, CKC_X_509}, {CKA_VALUE, certificate}};
    // Returns the raw result code instead of demanding success, since the code is what the table
    // compares.
    const auto generate = [](const Pkcs11Session& session, CK_MECHANISM mechanism, Attributes publicHalf) {
        Attributes privateHalf{{CKA_TOKEN, true}, {CKA_SIGN, true}};
        CK_OBJECT_HANDLE publicKey, privateKey;
        return C_GenerateKeyPair(session, &mechanism, publicHalf.data(), publicHalf.size(), privateHalf.data(),
                                 privateHalf.size(), &publicKey, &privateKey);
    };
    CK_ULONG bits = 1024;
    CK_MECHANISM keyPair{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    // Key pair generation takes no mechanism parameter, so this valid pointer and length must be
    // refused for being there at all.
    CK_MECHANISM withParameter{CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, sizeof bits};

    const Pkcs11Session session(Module());
    const struct {
        const char* what;
        bool loggedIn;
        std::function<CK_RV()> call;
        CK_RV expected;
    } kCases[] = {
        {"key without login", false, [&] { return ResultOf([&] { session.Create(privateKey); }); },
         CKR_USER_NOT_LOGGED_IN},
        {"certificate without login", false, [&] { return ResultOf([&] { session.Create(x509); }); },
         CKR_USER_NOT_LOGGED_IN},
        {"key pair without login", false,
         [&] {
             // The template is complete, which leaves the missing login as the reason for the
             // refusal.
             return generate(session, keyPair, {{CKA_MODULUS_BITS, CK_ULONG{1024}}});
         },
         CKR_USER_NOT_LOGGED_IN},
        {"no second prime", true, [&] { return ResultOf([&] { session.Create(privateKey.Without(CKA_PRIME_2)); }); },
         CKR_TEMPLATE_INCOMPLETE},
        {"no private exponent", true,
         [&] { return ResultOf([&] { session.Create(privateKey.Without(CKA_PRIVATE_EXPONENT)); }); },
         CKR_TEMPLATE_INCOMPLETE},
        {"no certificate type", true,
         [&] { return ResultOf([&] { session.Create(x509.Without(CKA_CERTIFICATE_TYPE)); }); },
         CKR_TEMPLATE_INCOMPLETE},
        {"no certificate value", true, [&] { return ResultOf([&] { session.Create(x509.Without(CKA_VALUE)); }); },
         CKR_TEMPLATE_INCOMPLETE},
        {"attribute certificate", true,
         [&] {
             return ResultOf([&] {
                 session.Create(x509.Without(CKA_CERTIFICATE_TYPE, {{CKA_CERTIFICATE_TYPE, CKC_X_509_ATTR_CERT}}));
             });
         },
         CKR_ATTRIBUTE_VALUE_INVALID},
        {"a modulus given", true,
         [&] {
             // The modulus is a result of the generation, so a template that dictates one
             // contradicts the request.
             return generate(session, keyPair, {{CKA_MODULUS, outside.Number("n")}});
         },
         CKR_TEMPLATE_INCONSISTENT},
        {"a mechanism parameter", true, [&] { return generate(session, withParameter, {}); },
         CKR_MECHANISM_PARAM_INVALID},
        {"secret key", true,
         [&] {
             return ResultOf([&] {
                 session.Create({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_TOKEN, true}});
             });
         },
         CKR_FUNCTION_NOT_SUPPORTED},
        {"random", true,
         [&] {
             CK_BYTE random[8];
             return C_GenerateRandom(session, random, sizeof random);
         },
         CKR_FUNCTION_NOT_SUPPORTED},
        {"SO login", false, [&] { return C_Login(session, CKU_SO, Input(kPassword), strlen(kPassword)); },
         CKR_FUNCTION_NOT_SUPPORTED},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.what);
        // The rows share one session, so the login is changed only where a row needs the other
        // state: C_Login on a logged-in session and C_Logout on a public one would themselves
        // fail. A row with loggedIn false also keeps the SO login from being refused merely
        // because the user is logged in.
        if (row.loggedIn && session.State() != CKS_RW_USER_FUNCTIONS) session.Login(kPassword);
        if (!row.loggedIn && session.State() == CKS_RW_USER_FUNCTIONS) RequireOk(C_Logout(session));
        EXPECT_EQ(row.call(), row.expected);
    }

    // Session objects stay in the process.
    session.Login(kPassword);
    session.Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, false}, {CKA_VALUE, "session data"}});
    session.Create(x509.Without(CKA_TOKEN, {{CKA_TOKEN, false}}));
    CK_OBJECT_HANDLE publicHalfHandle, privateHalfHandle;
    Attributes publicHalf{{CKA_MODULUS_BITS, CK_ULONG{1024}}};
    Attributes privateHalf{{CKA_TOKEN, false}, {CKA_SIGN, true}};
    // The public template leaves out CKA_TOKEN, which defaults to false, and the private one says
    // so explicitly; both halves are therefore session objects.
    RequireOk(C_GenerateKeyPair(session, &keyPair, publicHalf.data(), publicHalf.size(), privateHalf.data(),
                                privateHalf.size(), &publicHalfHandle, &privateHalfHandle));
    Restart();
    const Pkcs11Session later(Module());
    later.Login(kPassword);
    // An empty template matches every object, so this also shows that none of the refused calls in
    // the table left something in the store.
    EXPECT_THAT(later.FindAll({}), testing::IsEmpty());
}

enum class Step { Logout, CloseAllSessions, Finalize, LoginRunsOut, ChangePasswordLoggedOut, ChangeFailsLoggedOut };

// Googletest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing test. The number is the position in the enum, from 0 for Logout to 5 for
// ChangeFailsLoggedOut.
void PrintTo(Step step, std::ostream* out) {
    *out << "step " << static_cast<int>(step);
}

/// What the TPM keeps of the password after each step that ends a login: the module forgets its own copy, and the
/// TPM user's policy, which authorises each key operation in the TPM, forgets it as well.
class TpmSecurityState : public TpmModule, public testing::WithParamInterface<Step> {
protected:
    void SetUp() override {
        // Set before the base class initialises the module, so that the limit holds from its
        // start. LoginRunsOut is the step that depends on it.
        sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
        TpmModule::SetUp();
    }

    // Constructed with the fixture and thus before SetUp, so the watcher is in place when the
    // module first loads the provider.
    WatchedTss tss;
};

TEST_P(TpmSecurityState, LeavesNoPolicyWithThePassword) {
    if (HasFatalFailure() || IsSkipped()) return;
    // The provider is given the password in a converted form, so the search among the held secrets
    // must use that form too.
    const Blob password = tul::TpmSecret(kPassword);
    // Optional, so that a step can drop the session object after the module has closed the session
    // behind it.
    std::optional<Pkcs11Session> session(std::in_place, Module());
    session->Login(kPassword);
    // Without this check the test would also pass if the watcher saw no secrets at all, since the
    // final expectations look for absence.
    ASSERT_THAT(tss.HeldSecrets(), testing::Contains(password)) << "the login reaches the TPM";
    switch (GetParam()) {
        case Step::Logout:
            RequireOk(C_Logout(*session));
            break;
        case Step::CloseAllSessions:
            RequireOk(C_CloseAllSessions(Slots().back()));
            session.reset();
            break;
        case Step::Finalize:
            Restart();
            break;
        case Step::LoginRunsOut:
            // The module ends a login that has run out at the next call that needs it.
            clock.Sleep(std::chrono::seconds(301));
            EXPECT_EQ(ResultOf([&] { PrivateNote(*session); }), CKR_USER_NOT_LOGGED_IN);
            break;
        case Step::ChangePasswordLoggedOut:
            // Who changes the password without a login is not logged in with the new one either.
            RequireOk(C_Logout(*session));
            RequireOk(
                C_SetPIN(*session, Input(kPassword), strlen(kPassword), Input(kNewPassword), strlen(kNewPassword)));
            break;
        case Step::ChangeFailsLoggedOut:
            // The TPM has taken the old password when the change fails.
            RequireOk(C_Logout(*session));
            tss.refusesAttributeData = true;
            EXPECT_EQ(
                C_SetPIN(*session, Input(kPassword), strlen(kPassword), Input(kNewPassword), strlen(kNewPassword)),
                CKR_FUNCTION_FAILED);
            // The refusal is limited to the one call, so the cleanup that follows runs with a
            // provider that works normally.
            tss.refusesAttributeData = false;
            break;
    }
    // Both passwords are checked after every step, though only the two password changes hand over
    // the new one.
    EXPECT_THAT(tss.HeldSecrets(), testing::Not(testing::Contains(password)));
    EXPECT_THAT(tss.HeldSecrets(), testing::Not(testing::Contains(tul::TpmSecret(kNewPassword))));
}

INSTANTIATE_TEST_SUITE_P(Steps, TpmSecurityState,
                         testing::Values(Step::Logout, Step::CloseAllSessions, Step::Finalize, Step::LoginRunsOut,
                                         Step::ChangePasswordLoggedOut, Step::ChangeFailsLoggedOut));

class TpmModuleSetting : public ModuleTest {};

TEST_F(TpmModuleSetting, OffersNoTpmWithoutAWholeProvider) {
    RequireOk(C_Initialize(nullptr));
    // One slot means the reader alone, two mean that the TPM's has joined it. The provider is
    // looked for at each C_Initialize, hence the finalising between the three stages.
    EXPECT_EQ(Slots().size(), 1u) << "no setting";
    RequireOk(C_Finalize(nullptr));

    StandInTss stand_in;
    sandbox.Set("TSS_LIBRARY", "/opt/tss/provider.so");
    RequireOk(C_Initialize(nullptr));
    EXPECT_EQ(Slots().size(), 2u);
    RequireOk(C_Finalize(nullptr));

    // The setting stays as it was; a single absent function is enough for the provider to be
    // passed over as a whole, instead of failing later when that function is needed.
    stand_in.missing = {"Tspi_Data_Unseal"};
    RequireOk(C_Initialize(nullptr));
    EXPECT_EQ(Slots().size(), 1u);
}

TEST_F(TpmModuleSetting, ShowsNoTokenForAnAccountWithoutATpmUser) {
    SoftwareTpm tpm;
    REQUIRE_SOFTWARE_TPM(tpm);
    sandbox.Set("TSS_LIBRARY", tpm.LibraryPath());
    tul::InitializeLibrary();
    {
        // The library is used directly here, without the module, to give the TPM an owner but no
        // user for the account. The block releases the token before the module starts. The cast to
        // a reference throws std::bad_cast if the slot yields another kind of token.
        const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
        dynamic_cast<tul::TSSToken&>(*token).TakeOwnership(tul::TpmSecret("owner"));
    }
    RequireOk(C_Initialize(nullptr));
    const std::vector<CK_SLOT_ID> slots = Slots();
    // The slot depends on the provider and not on the user, so it is there even though the account
    // has no token.
    ASSERT_EQ(slots.size(), 2u);
    // The slot's token is one that no family knows, not the account's.
    CK_TOKEN_INFO token;
    RequireOk(C_GetTokenInfo(slots.back(), &token));
    EXPECT_EQ(Unpadded(token.label), "");
    // The TPM is local to this test and is destroyed before TearDown runs, so the module has to be
    // finalised here.
    RequireOk(C_Finalize(nullptr));
}

}  // namespace
}  // namespace test
