// Two programs use one card at the same time, through pcscd.

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/support/desktop.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs11_client.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

/// For each process.
constexpr int kSignatures = 1000;

/// A card of a kind of scripts/with-card, and how the key of its first certificate, or of the certificate with that
/// label, or on a card without certificates its first public key's private key, signs. Without a hash the message
/// itself is signed.
struct Family {
    const char* kind;
    CK_MECHANISM_TYPE mechanism = CKM_SHA256_RSA_PKCS;
    const char* hash = "SHA256";
    const char* certificate = nullptr;
    /// Whether the key asks for its PIN in the module's window when it is first used.
    bool asksPinAtUse = false;
    std::string_view userPin = kUserPin;
    bool hasCertificates = true;
    /// Why the row does not run yet, if it does not: a fault still open.
    const char* open = nullptr;
};

void PrintTo(const Family& family, std::ostream* out) {
    *out << family.kind;
}

// The EDU.CARD token offers no SHA-2, TrustSign no hashing at all.
// The SigG card is reset after each signature, which ends the other program's login: its key presents the PIN
// that the module gave it once more.
const Family kFamilies[] = {
    {"pkcs15"},
    {"zr"},
    {"fineid"},
    {"ias"},
    {"piv"},
    {"piv-standard"},
    {"gdo"},
    {"cardos-v4-zr"},
    {"cardos-v4-hipath"},
    {"cardos-m4-zr"},
    {"cardos-m4-ec-zr"},
    {"klvd"},
    {"acos-zr"},
    {"acos-zr-ecc"},
    {"acos-klvd"},
    {"acos-edu", CKM_SHA1_RSA_PKCS, "SHA1"},
    // The fresh card has its keys, but no certificates yet.
    {.kind = "acos-edu-nomagic", .mechanism = CKM_SHA1_RSA_PKCS, .hash = "SHA1", .hasCertificates = false},
    {.kind = "acos-trustsign",
     .mechanism = CKM_RSA_PKCS,
     .hash = nullptr,
     .certificate = "certificate 1",
     .asksPinAtUse = true},
    {"cardos-v4-cns"},
    {"cns-siemens"},
    {"gemalto-cns"},
    {"tarn-cns"},
    // These offer no hashing with RSA.
    {"abacos", CKM_RSA_PKCS, nullptr},
    {"timecos-pkcs15"},
    {.kind = "feitian-pkcs15", .userPin = kFeitianUserPin},
    // Issued by the maker's commands, with the PINs of its profile.
    {.kind = "feitian", .userPin = "12345678"},
    {"plusid", CKM_RSA_PKCS, nullptr},
    {"plusid-pkcs15", CKM_RSA_PKCS, nullptr},
    // The generic token offers only SHA-1.
    {"netkey-old", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"netkey-pks", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"netkey-2000", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"netkey-e4", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"etrust", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"sigg", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"micardo-ec", CKM_ECDSA_SHA1, "SHA1"},
    {"raak"},

    {"gemsafe", CKM_SHA1_RSA_PKCS, "SHA1"},
    {"activ-identity", CKM_RSA_PKCS, nullptr},
    {"starcos3"},
    {"starcos3-zr"},
    {"starcos2-zr"},
    {"starcos3-aet"},
    {"starcos2-aet"},
    {"java-aet"},
    {"java-aet-records"}};

/// One program's work, from C_Initialize to C_Finalize. Returns how many of its signatures verify.
int SignMany(const Family& family, const std::string& name, int signatures) {
    CK_FUNCTION_LIST& module = LoadModule();
    RequireOk(module.C_Initialize(nullptr));
    int verified = 0;
    {
        const Pkcs11Session session(module);
        session.Login(family.userPin);
        const CK_OBJECT_HANDLE named =
            family.certificate       ? session.Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_LABEL, family.certificate}})
            : family.hasCertificates ? session.Find({{CKA_CLASS, CKO_CERTIFICATE}})
                                     : session.Find({{CKA_CLASS, CKO_PUBLIC_KEY}});
        const OpenSslKey publicKey = family.hasCertificates
                                         ? OpenSslKey::FromCertificate(session.Get(named, CKA_VALUE))
                                         : OpenSslKey::FromRsaPublicKey(session.Get(named, CKA_MODULUS),
                                                                        session.Get(named, CKA_PUBLIC_EXPONENT));
        const CK_OBJECT_HANDLE key = session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, session.Get(named, CKA_ID)}});
        const bool isECDSA = family.mechanism == CKM_ECDSA || family.mechanism == CKM_ECDSA_SHA1;
        for (int i = 0; i < signatures; ++i) {
            const tul::Blob message(name + std::to_string(i));
            const tul::Blob signature = session.Sign({family.mechanism}, key, message);
            verified += publicKey.Verifies(family.hash, message, isECDSA ? DerOfPlainSignature(signature) : signature);
        }
    }
    RequireOk(module.C_Finalize(nullptr));
    return verified;
}

/// The first command of the trace that has cost a try, or nothing. The next right PIN would hide that from the counter.
std::string FirstRefusedPin(const std::string& trace) {
    constexpr size_t kStatusLength = std::string_view("< 63c2").size();
    constexpr size_t kQueryLength = std::string_view("> 0020008000").size();
    std::istringstream lines(trace);
    std::string command;
    for (std::string line; std::getline(lines, line); command = line) {
        if (line.starts_with("< 63") && line.size() == kStatusLength && command.size() > kQueryLength) return command;
    }
    return {};
}

class SharedCard : public testing::TestWithParam<Family> {};

TEST_P(SharedCard, SignsForTwoProcessesAtOnceAndLosesNoPinTry) {
    if (const char* open = GetParam().open) GTEST_SKIP() << open;
    if (const auto trace = TraceOfRunWithCard(GetParam().kind)) {
        EXPECT_NE(trace->find("\n< 9000\n"), std::string::npos);
        EXPECT_EQ(FirstRefusedPin(*trace), "");
        return;
    }
    // Both processes show their prompts on one desktop, where the parent's typist answers them.
    std::optional<Desktop> desktop;
    if (GetParam().asksPinAtUse) desktop.emplace();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    std::optional<PinTypist> typist;
    if (desktop && child != 0) typist.emplace(std::string(GetParam().userPin), *desktop);
    int verified = 0;
    EXPECT_EQ(ResultOf([&] { verified = SignMany(GetParam(), child == 0 ? "child" : "parent", kSignatures); }), CKR_OK);
    EXPECT_EQ(verified, kSignatures);
    if (child == 0) {
        std::fflush(stdout);
        _exit(HasFailure() ? 1 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    // Each process asks once.
    if (typist) {
        EXPECT_EQ(typist->Answered(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SharedCard, testing::ValuesIn(kFamilies), [](const auto& row) {
    std::string name = row.param.kind;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace test
