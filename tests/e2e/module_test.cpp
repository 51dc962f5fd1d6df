/*
 * Checks the module as it is built and installed, from outside: its symbols and libraries, its
 * behaviour when unloaded or forked, and the files that an installation leaves. The tests with a
 * card load the library and judge it by whether it can still log in and make a signature that
 * OpenSSL verifies. Questions about a forked process are asked in a real child, which answers
 * through its exit status.
 */
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs11_client.h"
#include "tests/support/sandbox.h"
#include "tests/support/waiting.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

using testing::HasSubstr;

const tul::Blob kMessage("message");

std::string ModulePath() {
    return BuildPath("lib/qvP1164.so");
}

// The session must be logged in already. Both objects are found by class alone, so the card's
// certificate has to belong to its private key. The check uses OpenSSL, not the module's own
// verification.
bool SignsRightly(const Pkcs11Session& session) {
    const tul::Blob certificate = session.Get(session.Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_VALUE);
    const tul::Blob signature =
        session.Sign({CKM_SHA256_RSA_PKCS}, session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), kMessage);
    return OpenSslKey::FromCertificate(certificate).Verifies("SHA256", kMessage, signature);
}

TEST(BuiltModule, ExportsEightyNamesAndBindsThemItself) {
    const std::string names = "nm -D --defined-only --format=just-symbols " + ModulePath();
    EXPECT_EQ(OutputOf(names + " | wc -l"), "80\n");
    EXPECT_EQ(OutputOf(names + " | grep -c ^C_"), "68\n");
    // A relocation that named a C_ function would let the loader bind it to another PKCS#11
    // library in the same process.
    EXPECT_THAT(OutputOf("readelf --relocs --wide " + ModulePath()), testing::Not(HasSubstr(" C_")));
}

// The output of ldd includes the libraries of libraries, so an indirect dependency fails the test
// too.
TEST(BuiltModule, LinksNoToolkitAndNoOtherCryptography) {
    EXPECT_THAT(
        OutputOf("ldd " + ModulePath()),
        testing::Not(testing::ContainsRegex("lib(wx|gtk|X11|ssl|crypto|gnutls|nettle|gcrypt|botan|gmp|nss|p11)")));
}

TEST(BuiltModule, SurvivesBeingUnloadedWithoutFinalising) {
    if (RanWithCard("pkcs15")) return;
    void* library = dlopen(ModulePath().c_str(), RTLD_NOW);
    ASSERT_EQ(reinterpret_cast<CK_C_Initialize>(dlsym(library, "C_Initialize"))(nullptr), CKR_OK);
    // A thread left running in the unmapped code would crash the process at the card events that
    // follow.
    ASSERT_EQ(dlclose(library), 0);
    CardControl("pull");  // The monitor threads wake up.
    CardControl("insert");

    const Pkcs11Session session(LoadModule());
    session.Login(kUserPin);
    EXPECT_TRUE(SignsRightly(session));
}

/// Whether a child process gets the answer true, and in time.
bool InChild(const std::function<bool()>& question) {
    // A child stuck on a lock is killed by the alarm, and its status is then not 0. An answer that
    // is never reached stays false. Leaving through _exit skips the exit handlers and the test
    // runner copied from the parent.
    const pid_t child = fork();
    if (child == 0) {
        alarm(test::kWaitLimit.count());
        bool answer = false;
        ResultOf([&] { answer = question(); });
        _exit(answer ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status == 0;
}

TEST(BuiltModule, StartsAfreshInAChildAndLeavesTheParentAlone) {
    if (RanWithCard("pkcs15")) return;
    CK_FUNCTION_LIST& module = LoadModule();
    ASSERT_EQ(module.C_Initialize(nullptr), CKR_OK);
    const Pkcs11Session parent(module);
    parent.Login(kUserPin);

    EXPECT_TRUE(InChild([&] {
        // The parent's session means nothing in the child until the child initialises the module
        // for itself.
        if (module.C_Logout(parent) != CKR_CRYPTOKI_NOT_INITIALIZED) return false;
        RequireOk(module.C_Initialize(nullptr));
        const Pkcs11Session own(module);
        own.Login(kUserPin);
        return SignsRightly(own) && module.C_Finalize(nullptr) == CKR_OK;
    }));
    // The child has logged in and finalised by now, and the parent's login must have outlasted
    // both.
    EXPECT_TRUE(SignsRightly(parent));
}

// Right after C_Initialize the monitor threads are busy in the reader library.
TEST(BuiltModule, LeavesNoLockHeldInAChild) {
    if (RanWithCard("pkcs15")) return;
    CK_FUNCTION_LIST& module = LoadModule();
    // Whether a fork meets a held lock is a matter of timing, so one round would prove little.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(module.C_Initialize(nullptr), CKR_OK);
        ASSERT_TRUE(InChild([&] {
            return module.C_Initialize(nullptr) == CKR_OK && module.C_Finalize(nullptr) == CKR_OK;
        })) << round;
        ASSERT_EQ(module.C_Finalize(nullptr), CKR_OK);
    }
}

TEST(Installation, StaysInsideItsPrefixAndKeepsEarlierSettings) {
    const TempFolder root;
    // DESTDIR moves only where the files land: they go to opt/k under the folder, while the paths
    // written inside them begin with /opt/k.
    const std::string install = "DESTDIR=" + root.Path() + " cmake --install " + BuildPath(".") + " --prefix /opt/k";
    OutputOf(install);
    EXPECT_THAT(root.Read("opt/k/share/p11-kit/modules/kelvarin.module"),
                HasSubstr("\nmodule: /opt/k/lib/kelvarin/lib/qvP1164.so\n"));
    EXPECT_THAT(root.Read("opt/k/etc/kelvarin/settings.ini"), HasSubstr("\nPROFILE=PKCS15\n"));
    OutputOf("cd " + root.Path("opt/k") + " && test -f lib/kelvarin/lib/qvP1164.so -a -x lib/kelvarin/bin/prompter" +
             " && cc -std=c99 -Wall -Werror -fsyntax-only $(pkg-config --cflags p11-kit-1) include/kelvarin/qvp11.h");
    // Nothing outside the prefix.
    EXPECT_EQ(OutputOf("cd " + root.Path() + " && ls"), "opt\n");

    // The second installation meets a changed settings file and has to leave it alone.
    root.Write("opt/k/etc/kelvarin/settings.ini", "edited");
    OutputOf(install);
    EXPECT_EQ(root.Read("opt/k/etc/kelvarin/settings.ini"), "edited");
}

}  // namespace
}  // namespace test
