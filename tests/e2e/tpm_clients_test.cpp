// Programs that we did not write use the TPM through the module: a software TPM 1.2 behind its TSS daemon, in the
// namespace of scripts/with-card.

#include <gmock/gmock.h>

#include <filesystem>

#include "lib/tables/library.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "platform/process.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/sandbox.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

using testing::HasSubstr;

// Encoded as UTF-8, the Cyrillic letters and umlauts take two bytes each and the euro sign three,
// 23 bytes in all. A program that counted characters as bytes, or converted the text on its way,
// would present another password.
constexpr char kPassword[] = "Пароль-äöü€1";  // 12 characters

/// For a PKCS#11 URI.
std::string PercentEncoded(std::string_view text) {
    // Encodes each byte, also those that a URI would take as they are, so no list of reserved
    // characters is needed: "П" becomes "%D0%9F" and "-" becomes "%2D".
    std::string encoded;
    for (const char c : text) {
        // Room for the percent sign, two digits and the terminating null. Without the cast below,
        // a signed char of 0xD0 would be widened to FFFFFFD0 and cut off to "%FF".
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
    }
    return encoded;
}

// Keeps one folder and one set of environment variables for the whole test. The files that one
// call of Shell leaves are there for the next, and every program started inherits the variables.
class TpmClient : public testing::Test {
protected:
    /// In the run under scripts/with-card: the TPM gets an owner and this account a TPM user, as the manager does it.
    void SetUpTpm() const {
        tul::InitializeLibrary();
        {
            // This token ends with its block, so the user is created through a second one, opened
            // when the TPM already has its owner. The casts to a reference throw if the slot gives
            // another kind of token.
            const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
            dynamic_cast<tul::TSSToken&>(*token).TakeOwnership(tul::TpmSecret("owner"));
        }
        const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
        dynamic_cast<tul::TSSToken&>(*token).CreateTPMUser(platform::Accounts::Get().Current()->name,
                                                           tul::TpmSecret(kPassword));
    }

    std::string Shell(const std::string& commands) const {
        // Every call writes the script anew under the same name, with the function `token` in
        // front. The commands run in the test's folder, so they can use bare file names.
        const std::string script =
            folder_.Write("script", "token() { p11tool --batch --provider \"$MODULE\" \"$@\"; }\n" + commands);
        // With -e and pipefail the first failing command ends the script; the test of the wrong
        // password relies on the exception that follows. A program that asks for input meets the
        // end of /dev/null instead of waiting, and the timeout ends one that hangs.
        return OutputOf("cd " + folder_.Path() + " && timeout 300 bash -e -o pipefail " + script + " </dev/null");
    }

    std::string Path(std::string_view name) const { return folder_.Path(name); }

    // Names the token by its serial number, the first 16 characters of the account's SID, which is
    // all that the serial number field of PKCS#11 holds. The module also shows the reader's token,
    // so a URI without it could match both.
    static std::string Tpm() { return "pkcs11:serial=" + platform::Accounts::Get().Current()->sid.substr(0, 16); }

private:
    const TempFolder folder_;
    // GNUTLS_PIN is read by p11tool as it stands, whereas PIN becomes part of a URI and must be
    // percent-encoded. The scripts leave $ENGINE unquoted, because the shell has to split it into
    // four arguments.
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
    // p11tool counts from 0, so the heading of token 1 before the TPM's label means that another
    // token came first. If there were no such heading, find would give npos and the comparison
    // would fail.
    EXPECT_LT(tokens.find("Token 1:"), tpm) << "the reader's token comes first:\n" << tokens;

    // The assignment holds for this one call of the function and hides the right password of the
    // fixture. The failed login ends the script with an error, which OutputOf turns into the
    // exception.
    EXPECT_THROW(Shell("GNUTLS_PIN=wrong token --login --list-privkeys " + Tpm()), std::runtime_error);

    // One key is made in the TPM, the other outside and taken through a PKCS#12 file before it is
    // loaded. Its public half is computed from the file, so a signature that verifies with it was
    // made with the key that was handed over. The .pub files must bear the labels of the keys, as
    // the loop below builds their names from them.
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
        // The double quotes keep the semicolons of the URI from ending the command, yet let the
        // shell replace $PIN.
        EXPECT_THAT(Shell(std::string(R"(echo "signed in the TPM" >message
             openssl dgst -sha256 $ENGINE -sign ")") +
                          Tpm() + ";object=" + key + R"(;pin-value=$PIN" -out signature message
             openssl dgst -sha256 -verify )" +
                          key + ".pub -signature signature message"),
                    HasSubstr("Verified OK"));
    }
}

/// The manager, with the same password, while it keeps the TPM open.
TEST_F(TpmClient, TheKeysThatTheManagerMakesAndImportsSignInNewProcessesAsOpenSslVerifies) {
    using manager::Command;
    using manager::ProfileEntries;
    using manager::ProfileField;
    if (RanWithCard("--tpm pkcs15")) return;
    HeadlessManager manager;
    manager.reader = "qvTSS";
    manager.Expand();
    manager.Select("qvTSS");
    EXPECT_EQ(manager.Params().at("Ownership"), "TPM is not initialized");
    // One entry for each dialog, in the order of the commands below: the first sets the owner's
    // password for TakeOwnership, the second the account and its password for CreateTpmUser.
    manager.user.profiles = {
        [](ProfileEntries& entries) { entries.Set(ProfileField::SOPin, "o").Set(ProfileField::SOPinConfirm, "o"); },
        [](ProfileEntries& entries) {
            entries.Set(ProfileField::UserName, platform::Accounts::Get().Current()->name)
                .Set(ProfileField::UserPin, kPassword)
                .Set(ProfileField::UserPinConfirm, kPassword);
        }};
    ASSERT_THAT(manager.Run(Command::TakeOwnership), testing::ElementsAre("Info: TPM TakeOwnership successfully."));
    manager.Select("qvTSS");
    ASSERT_THAT(manager.Run(Command::CreateTpmUser), testing::IsEmpty());
    manager.user.pins = {kPassword};
    ASSERT_THAT(manager.Run(Command::TpmUserLogin), testing::IsEmpty());
    manager.user.keyChoices = {{"Sign and Bind Key", "2048"}};
    ASSERT_THAT(manager.Run(Command::GenerateKeyPair), testing::IsEmpty());

    // The algorithms of the PKCS#12 file are named because the defaults of OpenSSL differ between
    // its releases. The password "transport" is the one that the manager is given below.
    Shell(R"(openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out outside.key
             openssl req -new -x509 -subj /CN=Outside -key outside.key -out outside.pem
             openssl pkcs12 -export -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -in outside.pem \
                 -inkey outside.key -passout pass:transport -out outside.p12)");
    manager.user.files = {Path("outside.p12")};
    manager.user.texts = {"transport"};
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::ImportPKCS12),
                testing::Contains("Info: The selected Certificate\nwas successfully registered."));

    std::vector<std::string> keys;
    for (const std::string& line : manager.Outline()) {
        // The prefix is 13 characters long with its two leading and one trailing blank, so the
        // rest of the line is the container's name.
        if (line.starts_with("  Container: ")) keys.push_back(line.substr(13));
    }
    // One container for the generated key and one for the imported one. Without this check an
    // empty list would let the loop pass without a single signature.
    ASSERT_EQ(keys.size(), 2u) << testing::PrintToString(manager.Outline());
    // Each signature comes from a new process of its own.
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // The public and the private key share their label, so the type has to tell them apart.
        const auto uri = [&](const char* type) { return Tpm() + ";object=" + key + ";type=" + type; };
        EXPECT_THAT(Shell("echo 'signed in the TPM' >message\n"
                          "token --export-pubkey '" +
                          uri("public") +
                          "' --outfile key.pub\n"
                          "openssl dgst -sha256 $ENGINE -sign '" +
                          uri("private") +
                          ";pin-value='$PIN -out signature message\n"
                          "openssl dgst -sha256 -verify key.pub -signature signature message"),
                    HasSubstr("Verified OK"));
    }
}

// Some build roots have no /etc/hosts, or an empty one, and with it no name localhost; the test's namespace has no DNS
// either. The test's /etc is one of links to the real one's files, whatever this root has.
TEST(TpmClientOnARootWithoutHosts, RunsAsOnAnyOther) {
    // $0 a folder for the two /etc, $1 the kind of hosts file, then the command.
    constexpr char kOtherEtc[] =
        "mkdir \"$0/etc\" \"$0/real\" && mount -n -t tmpfs tmpfs \"$0/etc\" && mount -n --rbind /etc \"$0/real\" && "
        "mount -n --move \"$0/etc\" /etc && chmod 755 /etc && "
        "find \"$0/real\" -mindepth 1 -maxdepth 1 ! -name hosts -exec ln -s -t /etc {} + && "
        "{ [ \"$1\" = missing ] || install -m 644 /dev/null /etc/hosts; } && shift && exec \"$@\"";
    const std::string test = "--gtest_filter=TpmClient.P11toolSeesTheTpmAfterTheReaderAndItsKeysSignAsOpenSslVerifies";
    for (const std::string hosts : {"missing", "empty"}) {
        SCOPED_TRACE(hosts);
        // A new folder for each round, since the script's mkdir would fail on the folders of the
        // round before.
        const TempFolder folder;
        // The TSS daemon reads the files behind the links as the user tss.
        std::filesystem::permissions(folder.Path(), std::filesystem::perms{0755});
        // The script stands in single quotes, so it must contain none itself, and $0 and $1 are
        // left for the inner sh to replace. Its mounts are made in a mount namespace of their own,
        // so the /etc of the system outside stays as it is.
        const CommandResult result =
            RunCommand("'" + SourcePath("scripts/as-root") + "' unshare --mount sh -c '" + kOtherEtc + "' '" +
                       folder.Path() + "' " + hosts + " '" + platform::OwnBinaryPath() + "' " + test);
        EXPECT_EQ(result.status, 0) << result.output;
    }
}

}  // namespace
}  // namespace test
