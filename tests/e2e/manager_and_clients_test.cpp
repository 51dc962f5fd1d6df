// The manager's commands and p11tool on the same card, in the real pcscd.

#include <gmock/gmock.h>

#include "tests/manager/headless_manager.h"
#include "tests/manager/read_only_layouts.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/with_card.h"

namespace test {
namespace {

using manager::Command;
using testing::HasSubstr;
using testing::IsEmpty;

// The PIN travels in the environment and standard input is /dev/null, so the tool can't stop to
// wait for a typed answer. The arguments reach the shell as they are: a caller must quote a URI
// that holds a semicolon, or the shell ends the command there.
std::string P11tool(const std::string& arguments) {
    return OutputOf("GNUTLS_PIN=" + std::string(kUserPin) + " p11tool --batch --login --provider " +
                    BuildPath("lib/qvP1164.so") + " " + arguments + " </dev/null");
}

// Work goes both ways here: the tool signs with a key that the manager made, then the manager
// shows a certificate and a key that the tool wrote.
TEST(ManagerAndP11tool, SeeEachOthersWorkOnAZrCard) {
    if (RanWithCard("zr")) return;
    HeadlessManager manager;
    manager.Expand();
    manager.Login(kUserPin);
    manager.user.keyChoices = {{"RSA", "1024"}};
    ASSERT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    // The new key is looked for under the reader's last child, so this relies on the newest
    // container being listed last.
    manager.Select({manager.FirstReader().children.back()->text, "RSA private key"});
    EXPECT_THAT(P11tool("--test-sign 'pkcs11:type=private;object=" + manager.Params().at("Label") + "'"),
                HasSubstr("Verifying against public key in the token... ok"));

    // The certificate is kept as DER for the comparison with what the manager reads back, and
    // converted to PEM for the tool.
    const TempFolder folder;
    const tul::Blob certificate = OpenSslKey::Rsa(1024).Certificate("Authority");
    const std::string pem = folder.Path("authority.pem");
    OutputOf("openssl x509 -inform der -in " + folder.Write("authority.der", tul::AsText(certificate)) + " -out " +
             pem);
    P11tool("--write --label authority --load-certificate " + pem + " pkcs11:");
    P11tool("--generate-privkey rsa --bits 1024 --label theirs --outfile " + folder.Path("theirs.pub") + " pkcs11:");

    // The tool has changed the card from another process, so the token is opened again, and logged
    // in to again, before the tree is read.
    ASSERT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    manager.Login(kUserPin);
    manager.Select({"Certificates", ""});
    EXPECT_EQ(manager.Params().at("Label"), "authority");
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetValue(), certificate);
    manager.Select({manager.FirstReader().children.back()->text, "RSA private key"});
    EXPECT_EQ(manager.Params().at("Label"), "theirs");
}

// The label is fixed by the card here, so the URI spells it out, with each blank as %20:
// "RSA%20key%201" stands for "RSA key 1".
TEST(ManagerAndP11tool, SeeEachOthersWorkOnAGdoCard) {
    if (RanWithCard("gdo")) return;
    HeadlessManager manager;
    manager.Expand();
    manager.Login(kUserPin);
    // A GDO card takes only 1024-bit RSA keys, which the manager generates without asking.
    ASSERT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    // The card names a new key after the keys before it.
    EXPECT_THAT(P11tool("--test-sign 'pkcs11:type=private;object=RSA%20key%201'"),
                HasSubstr("Verifying against public key in the token... ok"));

    const TempFolder folder;
    const tul::Blob certificate = OpenSslKey::Rsa(1024).Certificate("Authority");
    const std::string pem = folder.Path("authority.pem");
    OutputOf("openssl x509 -inform der -in " + folder.Write("authority.der", tul::AsText(certificate)) + " -out " +
             pem);
    P11tool("--write --label authority --load-certificate " + pem + " pkcs11:");

    ASSERT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    manager.Login(kUserPin);
    manager.Select({"Certificates", ""});
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetValue(), certificate);
}

class ManagerOnReadOnlyCard : public testing::TestWithParam<ReadOnlyLayout> {};

TEST_P(ManagerOnReadOnlyCard, ListsLogsInAndSigns) {
    if (RanWithCard(GetParam().kind)) return;
    HeadlessManager manager;
    ExpectToListLogInAndSign(manager, GetParam());
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so hyphens go:
// "cardos-v4-cns" would become "cardosv4cns". Two kinds that differ only in hyphens would clash.
INSTANTIATE_TEST_SUITE_P(Kinds, ManagerOnReadOnlyCard, testing::ValuesIn(kReadOnlyLayouts), [](const auto& info) {
    std::string name = info.param.kind;
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace test
