/*
 * Checks the text that the module logs about its own calls, sent to a callback or to the file
 * named in the settings. The fixture's callback gathers the text in one static buffer, and Take()
 * hands it out and empties it. A test usually empties the buffer, makes a call and compares what
 * has arrived since. Besides the layout, the tests cover what must stay out of the log and what
 * happens to a call whose log fails.
 */
#include <filesystem>
#include <functional>
#include <mutex>

#include "lib/core/conversions.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The callback is a plain function without a context argument, so the buffer and its lock have to
// be static. The text therefore outlives a single test, and one that needs an exact match calls
// Take() first.
struct CallLog : ModuleTest {
    CallLog() { QVSetLogCallback(Collect); }
    ~CallLog() override {
        // Set before the callback is removed, because without a callback the log goes to the file
        // of the settings.
        sandbox.Set("LogFile_mode", "0");
        QVSetLogCallback(nullptr);
    }

    static void Collect(const char* text, uint32_t length) {
        const std::string_view line(text, length);
        const std::lock_guard guard(lock);
        // Drops the time stamp, up to and including the first '|'. In a text without one, find
        // gives npos, and npos + 1 wraps to 0, so the whole text is kept.
        lines += line.substr(line.find('|') + 1);
    }
    /// The lines since the last time, without their time stamps.
    static std::string Take() {
        const std::lock_guard guard(lock);
        return std::exchange(lines, "");
    }

    static inline std::mutex lock;
    static inline std::string lines;
};

TEST_F(CallLog, DropsTheOperationOfACallWhoseLogFails) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    CK_MECHANISM sha1{CKM_SHA_1};
    ASSERT_EQ(C_DigestInit(session, &sha1), CKR_OK);
    // Static, so that the lambda can use it without a capture; one with a capture wouldn't convert
    // to a function pointer.
    static bool full = false;
    QVSetLogCallback([](const char*, uint32_t) {
        if (full) throw std::runtime_error("the log is full");
    });
    // Raised only around C_DigestUpdate, so that the calls before and after it are logged as
    // usual.
    full = true;
    EXPECT_EQ(C_DigestUpdate(session, Input("abc"), 3), CKR_GENERAL_ERROR);
    full = false;
    CK_ULONG length = 0;
    // The client was told that the update failed and can't know whether the data were counted. The
    // operation has to be gone, or it would yield a digest of uncertain content.
    EXPECT_EQ(C_DigestFinal(session, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(CallLog, FramesTheArgumentsAndTheResultOrTheFailure) {
    // The session of a PIN's initialisation is written only once the module is.
    C_InitPIN(1, Input("123456"), 6);
    // Compares only the end, since the buffer may hold earlier text.
    EXPECT_THAT(Take(), testing::EndsWith("-----------------Start-----------------\nC_InitPIN\npPin :\t *\n"
                                          "C_InitPIN return: CKR_CRYPTOKI_NOT_INITIALIZED\n"
                                          "------------------End------------------\n \n"));
    Start("pkcs15");
    const Pkcs11Session session(Module());
    CK_MECHANISM sha1{CKM_SHA_1};
    ASSERT_EQ(C_DigestInit(session, &sha1), CKR_OK);
    CK_BYTE digest[32];
    CK_ULONG length = sizeof digest;
    Take();

    C_Digest(session, Input("abc"), 3, digest, &length);
    // The length appears twice: 32, the size of the buffer, on entry, and 20, the size of a SHA-1
    // digest, under [result].
    EXPECT_EQ(Take(),
              "-----------------Start-----------------\nC_Digest\nhSession :\t 1\npData :\t *\nulDataLen :\t 3\n"
              "pDigest :\t *\n*pulDigestLen :\t 32\n[result]\n*pulDigestLen :\t 20\nC_Digest return: CKR_OK\n"
              "------------------End------------------\n \n");

    // C_Digest has ended the operation, so this call fails with 145, which is 0x91 or
    // CKR_OPERATION_NOT_INITIALIZED. The length is still 20 from the call before.
    C_DigestFinal(session, nullptr, &length);
    EXPECT_THAT(Take(), HasSubstr("pDigest :\t 0\n*pulDigestLen :\t 20\nPKCS11Exception:\nex.value() :\t 145\n"
                                  "ex.what() :\t \nex.where() :\t Session::digestFinal\nC_DigestFinal return: "));

    C_DigestFinal(session, nullptr, nullptr);
    // With a null pointer there is no length to show, so the log gives the pointer itself.
    EXPECT_THAT(Take(), HasSubstr("\npDigest :\t 0\npulDigestLen :\t 0x00000000\nC_DigestFinal return: "));
    C_InitPIN(session, Input("123456"), 6);
    EXPECT_THAT(Take(), HasSubstr("\nC_InitPIN\npPin :\t *\nhSession :\t 1\nPKCS11Exception:\n"));

    // A certificate has no such attribute, so its length comes back as CK_UNAVAILABLE_INFORMATION,
    // which is logged as -1.
    CK_ATTRIBUTE unknown{CKA_PRIME_1};
    C_GetAttributeValue(session, session.Find({{CKA_CLASS, CKO_CERTIFICATE}}), &unknown, 1);
    EXPECT_THAT(Take(), HasSubstr("pValue: \t0\n\t Template[0].ulValueLen: \t-1\nC_GetAttributeValue return: "));
}

TEST_F(CallLog, WritesEachFunctionsOwnLines) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    const CK_OBJECT_HANDLE certificate = session.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    CK_SESSION_INFO sessionInfo;
    CK_OBJECT_HANDLE found[2];
    CK_ULONG length = 5;
    CK_MECHANISM ecb{CKM_DES3_ECB};
    CK_C_INITIALIZE_ARGS arguments{.flags = CKF_OS_LOCKING_OK};
    Attributes certificates{{CKA_CLASS, CKO_CERTIFICATE}};
    // Each row pairs a call with a piece of the log that belongs to that function alone. Results
    // are ignored: the keys 9 and 7 needn't exist for their numbers to be logged. The flags of 6
    // in the first row are 2 for read-write plus 4 for serial.
    const struct {
        std::function<void()> call;
        std::string lines;
    } cases[] = {
        {[&] { C_GetSessionInfo(session, &sessionInfo); },
         "\npInfo :\t *\n[result]\nstate.c_str() :\t CKS_RW_PUBLIC_SESSION\npInfo->flags :\t 6\n"},
        {[&] {
             C_FindObjectsInit(session, certificates.data(), certificates.size());
             C_FindObjects(session, found, 2, &length);
         },
         "\nulMaxObjectCount :\t 2\npulObjectCount :\t *\n[result]\n*pulObjectCount :\t 1\nphObject[i] :\t " +
             std::to_string(certificate) + "\nC_FindObjects return: CKR_OK\n"},
        {[&] { C_GetOperationState(session, nullptr, &length); },
         "\npOperationState :\t 0\npulOperationStateLen :\t *\n[result]\n*pulOperationStateLen :\t "},
        // The wrapped key, not the wrapping one.
        {[&] { C_WrapKey(session, &ecb, 9, 7, nullptr, &length); }, "\nhKey :\t 7\npWrappedKey :\t 0\n"},
        {[&] { C_Initialize(&arguments); }, "\nC_Initialize\nCInitArg :\t *\n*iargs :\t 2\nC_Initialize return: "},
    };
    for (const auto& [call, lines] : cases) {
        Take();
        call();
        EXPECT_THAT(Take(), HasSubstr(lines));
    }
}

TEST_F(CallLog, WritesTheNumberOfWhatItHasNoNameFor) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    const CK_OBJECT_HANDLE certificate = session.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    // One call asks for all three, so the log has to go on past the types that it can't name or
    // that the certificate lacks.
    CK_ATTRIBUTE asked[] = {{CKA_ALWAYS_AUTHENTICATE}, {CKA_VENDOR_DEFINED | 0x1234}, {CKA_CLASS}};
    Take();
    C_GetAttributeValue(session, certificate, asked, 3);
    const std::string log = Take();
    EXPECT_THAT(log, HasSubstr("Template[0].type: \t0x202\n"));
    EXPECT_THAT(log, HasSubstr("Template[1].type: \t0x80001234\n"));
    EXPECT_THAT(log, HasSubstr("Template[2].type: \tCKA_CLASS\n"));
    EXPECT_THAT(log, HasSubstr("C_GetAttributeValue return: CKR_ATTRIBUTE_TYPE_INVALID\n"));
}

TEST_F(CallLog, HoldsNoPinAndNoKeyAndCutsLongValues) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    // The values are unlike anything else in the log, so a match below can only be a leak. The key
    // has the 24 bytes that CKK_DES3 needs.
    const std::string pin = "Pq7-wX9z", wrongPin = "Wv4-kY2u", key = "twenty-four secret bytes", adminKey(32, 'K');
    session.Login(kSoPin, CKU_SO);
    ASSERT_EQ(C_InitPIN(session, Input(pin), pin.size()), CKR_OK);
    C_Logout(session);
    ASSERT_EQ(C_Login(session, CKU_USER, Input(wrongPin), wrongPin.size()), CKR_PIN_INCORRECT);
    session.Login(pin);
    const CK_OBJECT_HANDLE secret = session.Create({{CKA_CLASS, CKO_SECRET_KEY},
                                                    {CKA_KEY_TYPE, CKK_DES3},
                                                    {CKA_EXTRACTABLE, true},
                                                    {CKA_VALUE, key},
                                                    {CKA_LABEL, std::string(3000, 'L')},
                                                    {CKA_ID, "id"}});
    // The buffer still holds the secret key when it is passed in to receive the id. Logging its
    // content on entry would reveal the key.
    tul::Blob reused = session.Get(secret, CKA_VALUE);
    CK_ATTRIBUTE id{CKA_ID, reused.data(), reused.size()};
    ASSERT_EQ(C_GetAttributeValue(session, secret, &id, 1), CKR_OK);
    sandbox.Set("PROFILE", "PIV");
    // The admin key travels in the place of the label, 32 characters long, so the log must not
    // show that argument either.
    C_InitToken(kSlot, Input(pin), pin.size(), Input(adminKey));

    const std::string log = Take();
    // Shows that the calls were logged at all; an empty log would pass the checks for hidden
    // values.
    EXPECT_THAT(log, HasSubstr("C_InitToken"));
    // Of the label's 3000 characters, at least 2000 are kept and fewer than 2048.
    EXPECT_THAT(log, HasSubstr(std::string(2000, 'L')));
    EXPECT_THAT(log, Not(HasSubstr(std::string(2048, 'L'))));
    EXPECT_THAT(log, HasSubstr("C_Login return: CKR_PIN_INCORRECT"));
    for (const std::string& hidden : {pin, wrongPin, std::string(kSoPin), key, adminKey}) {
        EXPECT_THAT(log, Not(HasSubstr(hidden)));
        // The log could also give bytes away as hex digits, so that form is searched for as well.
        EXPECT_THAT(log, Not(HasSubstr(tul::blob2hex(tul::AsBytes(hidden)))));
    }
}

TEST_F(CallLog, GoesToTheFileOfTheSettingsWithoutACallback) {
    sandbox.Set("PKCS11_LogFile_name", sandbox.Path("log"));
    sandbox.Set("LogFile_mode", "0");
    QVSetLogCallback(nullptr);
    // The module isn't initialised here. The call fails, but it is logged all the same, which is
    // enough for this test.
    C_CloseAllSessions(kSlot);
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("log")));

    sandbox.Set("LogFile_mode", "1");
    QVSetLogCallback(nullptr);
    // Empties the buffer, so that the check below proves that the removed callback gets nothing
    // more.
    Take();
    C_CloseAllSessions(kSlot);
    EXPECT_EQ(Take(), "");
    EXPECT_THAT(sandbox.Read("log"), HasSubstr("P11 library built on "));
    EXPECT_THAT(sandbox.Read("log"), HasSubstr("C_CloseAllSession return: CKR_CRYPTOKI_NOT_INITIALIZED"));
}

}  // namespace
}  // namespace test
