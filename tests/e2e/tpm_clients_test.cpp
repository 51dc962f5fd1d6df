// Programs that we did not write use the TPM through the module: a software TPM 1.2 behind its TSS daemon, in the
// namespace of scripts/with-card.

#include <gmock/gmock.h>

#include "lib/tables/library.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/sandbox.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr char kPassword[] = "Пароль-äöü€1";  // 12 characters

/// For a PKCS#11 URI.
std::string PercentEncoded(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
    }
    return encoded;
}

class TpmClient : public testing::Test {
protected:
    /// In the run under scripts/with-card: the TPM gets an owner and this account a TPM user, as the manager does it.
    void SetUpTpm() const {
        tul::InitializeLibrary();
        {
            const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
            dynamic_cast<tul::TSSToken&>(*token).TakeOwnership(tul::TpmSecret("owner"));
        }
        const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
        dynamic_cast<tul::TSSToken&>(*token).CreateTPMUser(platform::Accounts::Get().Current()->name,
                                                           tul::TpmSecret(kPassword));
    }

    std::string Shell(const std::string& commands) const {
        const std::string script =
            folder_.Write("script", "token() { p11tool --batch --provider \"$MODULE\" \"$@\"; }\n" + commands);
        return OutputOf("cd " + folder_.Path() + " && timeout 300 bash -e -o pipefail " + script + " </dev/null");
    }

    static std::string Tpm() { return "pkcs11:serial=" + platform::Accounts::Get().Current()->sid.substr(0, 16); }

private:
    const TempFolder folder_;
    const ScopedEnvironment variables_[5] = {
        {"MODULE", BuildPath("lib/qvP1164.so")},
        {"PKCS11_MODULE_PATH", BuildPath("lib/qvP1164.so")},
        {"GNUTLS_PIN", kPassword},
        {"PIN", PercentEncoded(kPassword)},
        {"ENGINE", "-engine pkcs11 -keyform engine"},
    };
};

TEST_F(TpmClient, P11toolSeesTheTpmAfterTheReaderAndItsKeysSignAsOpenSslVerifies) {
    if (RanWithCard("--tpm pkcs15")) return;
    SetUpTpm();
    const std::string tokens = Shell("token --list-tokens");
    const size_t tpm = tokens.find("Label: root IBM TPM 1.1");
    ASSERT_NE(tpm, std::string::npos) << tokens;
    EXPECT_LT(tokens.find("Token 1:"), tpm) << "the reader's token comes first:\n" << tokens;

    EXPECT_THROW(Shell("GNUTLS_PIN=wrong token --login --list-privkeys " + Tpm()), std::runtime_error);

    Shell("token --login --generate-privkey rsa --bits 2048 --label made --id 0101 --outfile made.pub " + Tpm() + R"(
           openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out outside.key
           openssl req -new -x509 -subj /CN=Outside -key outside.key -out outside.pem
           openssl pkcs12 -export -in outside.pem -inkey outside.key -passout pass:transport -out outside.p12
           openssl pkcs12 -in outside.p12 -passin pass:transport -nocerts -nodes -out imported.key
           openssl pkey -in imported.key -pubout -out imported.pub
           token --login --write --load-privkey imported.key --label imported --id 0202 )" +
          Tpm());

    // Each signature comes from a new process of its own.
    for (const char* key : {"made", "imported"}) {
        SCOPED_TRACE(key);
        EXPECT_THAT(Shell(std::string(R"(echo "signed in the TPM" >message
             openssl dgst -sha256 $ENGINE -sign ")") +
                          Tpm() + ";object=" + key + R"(;pin-value=$PIN" -out signature message
             openssl dgst -sha256 -verify )" +
                          key + ".pub -signature signature message"),
                    HasSubstr("Verified OK"));
    }
}

}  // namespace
}  // namespace test
