// Programs that we did not write use the module, through pcscd.

#include <gmock/gmock.h>

#include "platform/settings.h"
#include "sim/acos/acos_card.h"
#include "tests/e2e/tls_handshake.h"
#include "tests/support/card_kinds.h"
#include "tests/support/command.h"
#include "tests/support/desktop.h"
#include "tests/support/locations.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

/// How the programs name the algorithm of a key.
struct KeyAlgorithm {
    std::string p11tool;
    std::string nss;
    std::string tls;
};

const KeyAlgorithm kRsa{"RSA-", "rsa", "RSA"};
const KeyAlgorithm kEc{"EC/ECDSA", "ec", "ECDSA"};

struct Family {
    std::string kind;  ///< Of scripts/with-card. The card has a key with a self-signed certificate.
    KeyAlgorithm algorithm = kRsa;
    /// The parts of PKCS#11 URIs that tell that key and that certificate from any others.
    std::string key = "object=Demo%20key";
    std::string certificate = "object=Demo%20key";
    std::string_view userPin = kUserPin;
    std::string_view soPin = kSoPin;  ///< Empty if the module can't reset the user PIN.
    bool writable = true;
    bool importsKeys = true;
    bool deletes = true;
    /// The setting PROFILE under which C_InitToken makes such a token (none if empty), and the kind of card that it
    /// is made from.
    std::string profile = "";
    std::string blankKind = "";
    /// In hexadecimal: what C_InitToken takes on the blank card, which then is the SO PIN too; if empty, soPin.
    std::string cardPin = "";
    /// The largest RSA key that it stores, in bits.
    int maxKeyBits = 2048;
    /// Whether a key asks for its PIN in the module's dialog when it is first used, so that C_Login checks nothing and
    /// nothing signs without someone at the display.
    bool asksPinAtUse = false;
    /// For keys that the module asks the signature PIN for, which a stand-in of the PIN-input plug-in then gives.
    std::string signaturePin = "";
    /// Whether the key deciphers too.
    bool decrypts = true;
    /// Whether the key signs only SHA-1 hashes, which TLS does not offer it.
    bool signsOnlySha1 = false;
    /// Whether the card comes without certificates, so that the key first certifies itself onto it.
    bool certifiesKey = false;
};

void PrintTo(const Family& family, std::ostream* out) {
    *out << family.kind;
}

constexpr auto kSecondKey = "object=private%20key%201";
constexpr auto kSecondCertificate = "object=certificate%201";

const Family kFamilies[] = {
    {.kind = "pkcs15", .profile = "PKCS15", .blankKind = "blank-java"},
    {.kind = "piv",
     .key = "object=PIV%20Authentication%20Key",
     .certificate = "id=%9a%07",
     .importsKeys = false,
     .deletes = false},
    {.kind = "piv-standard", .key = "id=%9a%07", .certificate = "id=%9a%07", .writable = false},
    {.kind = "zr", .profile = "CORPORATE", .blankKind = "blank-java"},
    {.kind = "ias"},
    {.kind = "fineid", .writable = false},
    {.kind = "gdo", .maxKeyBits = 1024},
    {.kind = "cardos-v4-zr", .blankKind = "cardos-v4"},
    {.kind = "cardos-v4-hipath", .profile = "PKCS15", .blankKind = "cardos-v4"},
    {.kind = "cardos-m4-zr", .blankKind = "cardos-m4", .maxKeyBits = 1024},
    {.kind = "cardos-m4-ec-zr", .blankKind = "cardos-m4-ec", .maxKeyBits = 1024},
    {.kind = "klvd"},
    {.kind = "acos-zr",
     .profile = "CORPORATE",
     .blankKind = "blank-acos",
     .cardPin = std::string(sim::acos::kTransportPin),
     .maxKeyBits = 1024},
    {.kind = "acos-zr-ecc",
     .profile = "ACOS RSA and ECC",
     .blankKind = "blank-acos",
     .cardPin = std::string(sim::acos::kTransportPin),
     .maxKeyBits = 1024},
    {.kind = "acos-klvd", .maxKeyBits = 1024},
    {.kind = "acos-edu", .key = "object=private%20key%200", .certificate = "object=certificate%200", .writable = false},
    {.kind = "acos-edu-nomagic",
     .key = "object=private%20key%200",
     .certificate = "object=certificate%200",
     .writable = false,
     .certifiesKey = true},
    {.kind = "acos-trustsign",
     .key = "object=private%20key%201",
     .certificate = "object=certificate%201",
     .soPin = "",
     .writable = false,
     .asksPinAtUse = true},
    {.kind = "cardos-v4-cns",
     .key = "object=BSO_Kpri",
     .certificate = "object=EF.C_Carta",
     .profile = "CNS",
     .blankKind = "cardos-v4",
     .maxKeyBits = 1024,
     .signaturePin = "75296048"},
    {.kind = "cns-siemens",
     .key = "object=BSO_Kpri",
     .certificate = "object=EF.C_Carta",
     .writable = false,
     .maxKeyBits = 1024},
    // The applet unblocks a PIN only once it is blocked.
    {.kind = "gemalto-cns", .soPin = "", .maxKeyBits = 1024},
    {.kind = "tarn-cns", .soPin = "", .maxKeyBits = 1024},
    // The ABACOS label of C_InitToken ends in a zero byte, by which p11tool does not find it.
    {.kind = "abacos"},
    // The card unblocks a PIN only once it is blocked.
    {.kind = "timecos-pkcs15", .soPin = ""},
    {.kind = "feitian-pkcs15", .userPin = kFeitianUserPin},
    // Issued by the maker's commands, with the PINs of its profile.
    {.kind = "feitian", .userPin = "12345678", .soPin = "87654321"},
    // Every finger matches on these, and the user PIN counts after it.
    {.kind = "plusid"},
    {.kind = "plusid-pkcs15"},
    // Read-only cards of the generic token. Their first key only signs; the second also deciphers.
    {.kind = "netkey-old", .key = kSecondKey, .certificate = kSecondCertificate, .soPin = "", .writable = false},
    {.kind = "netkey-pks", .key = kSecondKey, .certificate = kSecondCertificate, .soPin = "", .writable = false},
    {.kind = "netkey-2000", .key = kSecondKey, .certificate = kSecondCertificate, .soPin = "", .writable = false},
    {.kind = "netkey-e4", .key = kSecondKey, .certificate = kSecondCertificate, .soPin = "", .writable = false},
    {.kind = "etrust", .key = kSecondKey, .certificate = kSecondCertificate, .soPin = "", .writable = false},
    {.kind = "sigg",
     .key = "object=private%20key%200",
     .certificate = "object=certificate%200",
     .soPin = "",
     .writable = false,
     .decrypts = false,
     .signsOnlySha1 = true},
    // The signature key, on prime256v1; the agreement key does not sign.
    {.kind = "micardo-ec",
     .algorithm = kEc,
     .key = "object=private%20key%200",
     .certificate = "object=certificate%200",
     .soPin = "",
     .writable = false,
     .decrypts = false},
    {.kind = "raak", .key = "object=Demo%20key", .certificate = "id=%00%01", .soPin = "", .writable = false},
    // Read only, and without a security officer. The GemSAFE key is named by its container.
    {.kind = "gemsafe", .key = "object=Default%20Key%20Container", .soPin = "", .writable = false, .maxKeyBits = 1024},
    {.kind = "activ-identity", .soPin = "", .writable = false, .maxKeyBits = 1024},
    // A blank STARCOS 3.0 card takes its card PIN as the SO PIN.
    {.kind = "starcos3", .profile = "PKCS15", .blankKind = "starcos3-blank", .cardPin = "3837363534333231"},
    {.kind = "starcos3-zr", .profile = "CORPORATE", .blankKind = "starcos3-blank", .cardPin = "3837363534333231"},
    {.kind = "starcos2-zr", .maxKeyBits = 1024},
    {.kind = "starcos3-aet"},
    {.kind = "starcos2-aet", .maxKeyBits = 1024},
    {.kind = "java-aet"},
    {.kind = "java-aet-records"},
};

class RealClient : public testing::TestWithParam<Family> {
protected:
    /// Runs shell commands in the test's folder and gives their output. Any that fails ends the test.
    std::string Shell(const std::string& commands) const {
        if (!family.signaturePin.empty()) {
            const std::string plugin = BuildPath("lib/test-pin-plugin.so");
            if (!platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, "PinInputPlugin",
                                                 plugin)) {
                throw std::runtime_error("cannot name the PIN-input plug-in");
            }
        }
        const std::string script =
            folder_.Write("script", "token() { p11tool --batch --provider \"$MODULE\" \"$@\"; }\n" + commands);
        return OutputOf("cd " + folder_.Path() + " && timeout 120 bash -e -o pipefail " + script + " </dev/null");
    }
    void ExportCertificate() const {
        Shell("token --export \"$CERTIFICATE\" >card.pem; openssl x509 -in card.pem -pubkey -noout >card.pub");
    }

    /// Runs the test again with the family's card, on which the key then has a certificate, and returns true; in that
    /// second run it returns false.
    bool RanWithCertifiedCard() const {
        if (RanWithCard(family.kind)) return true;
        if (family.certifiesKey) {
            Shell(R"(openssl req -new -x509 -subj /CN=Fresh $ENGINE -key "$KEY" -out fresh.pem
                     token --login --write --load-certificate fresh.pem --label 'certificate 0' pkcs11:)");
        }
        return false;
    }

    /// For keys that ask their PIN in the module's window: someone who types the user PIN there.
    std::unique_ptr<PinTypist> TypistIfAsked() const {
        return family.asksPinAtUse ? std::make_unique<PinTypist>(std::string(family.userPin)) : nullptr;
    }

    const Family& family = GetParam();

private:
    const TempFolder folder_;
    const ScopedEnvironment variables_[8] = {
        {"KELVARIN_TEST_SIGNATURE_PIN", family.signaturePin},
        {"MODULE", BuildPath("lib/qvP1164.so")},
        {"PKCS11_MODULE_PATH", BuildPath("lib/qvP1164.so")},
        {"GNUTLS_PIN", std::string(family.userPin)},
        {"GNUTLS_SO_PIN", std::string(family.soPin)},
        {"CERTIFICATE", "pkcs11:type=cert;" + family.certificate},
        {"KEY", "pkcs11:type=private;" + family.key + ";pin-value=" + std::string(family.userPin)},
        {"ENGINE", "-engine pkcs11 -keyform engine"},
    };
};

TEST_P(RealClient, P11toolShowsThePrivateKeyAfterLogin) {
    if (RanWithCertifiedCard()) return;
    EXPECT_THAT(Shell("token --list-tokens"), HasSubstr("Hardware token"));
    EXPECT_THAT(Shell("token --list-all pkcs11:"), HasSubstr("type=cert"));
    EXPECT_THAT(Shell("token --login --list-privkeys pkcs11:"), HasSubstr("Private key (" + family.algorithm.p11tool));
    if (family.asksPinAtUse) return;
    EXPECT_THROW(Shell("GNUTLS_PIN=99999999 token --login --list-privkeys pkcs11:"), std::runtime_error);
    if (family.soPin.empty()) return;

    Shell("GNUTLS_PIN=24681357 token --initialize-pin pkcs11:");
    EXPECT_THAT(Shell("GNUTLS_PIN=24681357 token --login --list-privkeys pkcs11:"), HasSubstr("Private key"));
}

TEST_P(RealClient, P11toolGeneratesWritesAndDeletes) {
    if (!family.writable || RanWithCertifiedCard()) return;
    Shell(R"(token --login --generate-privkey rsa --bits 1024 --label fresh --id 4711 --outfile fresh.pub pkcs11:
             openssl req -new -x509 -subj /CN=Fresh $ENGINE -key "pkcs11:id=%47%11;pin-value=$GNUTLS_PIN" -out fresh.pem
             openssl verify -check_ss_sig -CAfile fresh.pem fresh.pem
             token --login --write --load-certificate fresh.pem --label fresh --id 4711 pkcs11:)");
    EXPECT_EQ(Shell("token --export 'pkcs11:object=fresh;type=cert' | openssl x509"), Shell("cat fresh.pem"));

    if (!family.deletes) return;
    Shell("token --login --delete pkcs11:object=fresh");
    const std::string left = Shell("token --login --list-all pkcs11:");
    EXPECT_THAT(left, Not(HasSubstr("fresh")));
    EXPECT_THAT(left, HasSubstr("type=private"));
}

TEST_P(RealClient, P11toolImportsAKeyPairFromAPkcs12FileAndRelabelsIt) {
    if (!family.writable || !family.importsKeys || RanWithCertifiedCard()) return;
    const std::string pair = R"(openssl req -x509 -newkey rsa:BITS -nodes -subj /CN=NAME -keyout NAME.key -out NAME.pem
                                openssl pkcs12 -export -passout pass:secret -inkey NAME.key -in NAME.pem -out NAME.p12
                                openssl pkcs12 -nodes -passin pass:secret -in NAME.p12 -nocerts -out NAME.p12.key)";
    const auto made = [&](const std::string& name, int bits) {
        std::string script = pair;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"NAME", name}, {"BITS", std::to_string(bits)}}) {
            for (size_t at; (at = script.find(from)) != std::string::npos;) script.replace(at, from.size(), to);
        }
        return script;
    };
    Shell(made("small", 1024) + R"(
             token --login --write --load-privkey small.p12.key --label small --id 4712 pkcs11:
             token --login --write --load-certificate small.pem --label small --id 4712 pkcs11:
             token --login --set-label renamed "pkcs11:object=small;type=private"
             echo message >message
             openssl dgst -sha256 $ENGINE -sign "pkcs11:object=renamed;pin-value=$GNUTLS_PIN" -out signature message
             openssl x509 -in small.pem -pubkey -noout >small.pub)");
    EXPECT_THAT(Shell("openssl dgst -sha256 -verify small.pub -signature signature message"), HasSubstr("Verified OK"));
    EXPECT_EQ(Shell("token --export 'pkcs11:id=%47%12;type=cert' | openssl x509"), Shell("cat small.pem"));
    const std::string before = Shell("token --login --list-all pkcs11:");
    if (family.maxKeyBits < 2048) {
        Shell(made("big", 2048));
        EXPECT_THROW(Shell("token --login --write --load-privkey big.p12.key --label big pkcs11:"), std::runtime_error);
        EXPECT_EQ(Shell("token --login --list-all pkcs11:"), before);
    }
}

TEST_P(RealClient, P11toolInitialisesABlankCard) {
    if (family.blankKind.empty() || RanWithCard(family.blankKind)) return;
    const std::string tables(FindCardKind(family.kind).tables);
    Shell("sed -i 's/^CARD_TABLES=.*/CARD_TABLES=" + tables + "/' $KELVARIN_ROOT/settings.ini");
    if (!family.profile.empty()) Shell("echo PROFILE=" + family.profile + " >>$KELVARIN_ROOT/settings.ini");
    // Bash's quoting gives the variable the bytes.
    std::string cardPin;
    for (size_t at = 0; at + 1 < family.cardPin.size(); at += 2) cardPin += "\\x" + family.cardPin.substr(at, 2);
    Shell((cardPin.empty() ? "" : "export GNUTLS_SO_PIN=$'" + cardPin + "'\n") +
          R"(token --initialize --label Fresh pkcs11:
          token --initialize-pin pkcs11:token=Fresh
          token --login --generate-privkey rsa --bits 1024 --label first --outfile first.pub pkcs11:token=Fresh
          echo message >message
          openssl dgst -sha256 $ENGINE -sign "pkcs11:object=first;pin-value=$GNUTLS_PIN" -out signature message)");
    EXPECT_THAT(Shell("openssl dgst -sha256 -verify first.pub -signature signature message"), HasSubstr("Verified OK"));
}

TEST_P(RealClient, NssFindsTheCertificateAndItsKey) {
    if (RanWithCertifiedCard()) return;
    Shell(R"(certutil -N -d sql:. --empty-password
             modutil -force -dbdir sql:. -add kelvarin -libfile "$MODULE"
             echo "$GNUTLS_PIN" >pin)");
    // The trust "u" marks a certificate whose private key NSS has found.
    EXPECT_THAT(Shell("certutil -L -d sql:. -h all -f pin"), HasSubstr("u,u,u"));
    EXPECT_THAT(Shell("certutil -K -d sql:. -h all -f pin || true"), HasSubstr("> " + family.algorithm.nss + " "));
}

TEST_P(RealClient, OpenSslSignsAndDecrypts) {
    if (RanWithCertifiedCard()) return;
    const auto typist = TypistIfAsked();
    ExportCertificate();
    const std::string digest = family.signsOnlySha1 ? "-sha1" : "-sha256";
    Shell(
        "echo 'for the card only' >message\n"
        "openssl dgst " +
        digest +
        " $ENGINE -sign \"$KEY\" -out signature message\n"
        "openssl dgst " +
        digest + " -verify card.pub -signature signature message");
    if (!family.decrypts) return;
    Shell(R"(openssl pkeyutl -encrypt -pubin -inkey card.pub -in message -out cryptogram
             openssl pkeyutl -decrypt $ENGINE -inkey "$KEY" -in cryptogram -out decrypted)");
    EXPECT_EQ(Shell("cat decrypted"), "for the card only\n");
    // Each program asks once.
    if (typist) {
        EXPECT_EQ(typist->Answered(), 2);
    }
}

TEST_P(RealClient, OpenSslAuthenticatesInATlsHandshake) {
    if (RanWithCertifiedCard()) return;
    if (family.signsOnlySha1) GTEST_SKIP() << "TLS 1.2 and 1.3 sign no SHA-1 hash with a client's key";
    const auto typist = TypistIfAsked();
    ExportCertificate();
    EXPECT_THAT(Shell(TlsHandshakeScript("card.pem", family.algorithm.tls)), ShowsAnAuthenticatedClient());
    if (typist) {
        EXPECT_EQ(typist->Answered(), 1);
    }
}

TEST_P(RealClient, SshKeygenPrintsTheKey) {
    if (RanWithCertifiedCard()) return;
    ExportCertificate();
    EXPECT_THAT(Shell("ssh-keygen -D \"$MODULE\""),
                HasSubstr(Shell("ssh-keygen -i -m PKCS8 -f card.pub | tr -d '\\n'")));
}

INSTANTIATE_TEST_SUITE_P(Families, RealClient, testing::ValuesIn(kFamilies), [](const auto& row) {
    std::string name = row.param.kind;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(Demonstration, ListsTheTokenAndVerifiesASignature) {
    const std::string output = OutputOf(WithCard("pkcs15", SourcePath("scripts/demonstrate")));
    EXPECT_THAT(output, HasSubstr("Private key (RSA-2048)"));
    EXPECT_THAT(output, HasSubstr("Verified OK"));
}

}  // namespace
}  // namespace test
