/*
 * Takes a card from opening to logout in the headless manager and has OpenSSL check a signature
 * made on the way. The table supplies the names to look for and the signing route.
 * ExpectToListLogInAndSign walks the tree by them and picks one of two helpers, both of which sign
 * kText with the node selected at that moment, so the private key must be selected first.
 */
#include "tests/manager/read_only_layouts.h"

#include <gmock/gmock.h>

#include "lib/core/message_signature.h"
#include "manager/shell/commands/key_commands.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"

namespace test {

using manager::Command;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using tul::Blob;

namespace {

const Blob kText("text");

Blob SignInTheKeyTest(HeadlessManager& manager) {
    manager::SignatureCheck check;
    manager.user.privateKeyTest = [&](manager::PrivateKeyTest& test) { check = test.SignVerify(kText, 0); };
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    // The callback writes to a local variable by reference. Left in place, it would write to a
    // dead one at the next key test.
    manager.user.privateKeyTest = nullptr;
    EXPECT_TRUE(check.verified) << check.error.value_or("");
    return check.signature;
}

Blob SignWithTheNodesKey(HeadlessManager& manager) {
    auto& node = dynamic_cast<manager::KeyNode&>(*manager.Tree().GetSelectedObject());
    tul::IKey& key = *node.GetTokenKey();
    manager::GiveCachedPin(*node.GetToken(), key);
    // Rows without a key test keep the default hash of ReadOnlyLayout, so the two must agree or
    // the check against layout.hash fails.
    key.SetParam(tul::KeyParam::Hash, "SHA1");
    return tul::SignMessage(key, kText);
}

}  // namespace

void PrintTo(const ReadOnlyLayout& layout, std::ostream* out) {
    *out << layout.kind;
}

const std::vector<ReadOnlyLayout> kReadOnlyLayouts = {
    {"activ-identity", "Container: Demo key", "private key", nullptr, true},
    {"gemsafe", "Container: Default Key Container", "RSA private key", "SHA1", true},
    {"raak", "Container Demo key", "private key 1", "SHA1", true},
    {"netkey-old", "Container 1", "private key 1"},
    {"netkey-pks", "Container 1", "private key 1"},
    {"netkey-2000", "Container 1", "private key 1"},
    {"netkey-e4", "Container 1", "private key 1"},
    {"etrust", "Container 1", "private key 1"},
    {"sigg", "Container 1", "private key 1"},
    {"micardo-ec", "Container 1", "private key 1"},
};

void ExpectToListLogInAndSign(HeadlessManager& manager, const ReadOnlyLayout& layout) {
    manager.Select(manager.FirstReader().text);
    EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(manager.Outline(), Contains(StartsWith(layout.container)));
    // Each also holds for an empty list, so a login that asks nothing passes too.
    EXPECT_THAT(manager.Login(kUserPin), testing::Each(StartsWith("Confirm: Do you wish to register")));
    ASSERT_TRUE(manager.Tree().GetSelectedObject()->GetToken()->IsLoggedIn());

    manager.Select({layout.container, "cn="});
    // Read now, because the next Select moves the selection on to the private key.
    const Blob certificate = manager.Tree().GetSelectedObject()->GetValue();
    manager.Select({layout.container, layout.privateKey});
    const Blob signature = layout.hasKeyTest ? SignInTheKeyTest(manager) : SignWithTheNodesKey(manager);
    EXPECT_TRUE(OpenSslKey::FromCertificate(certificate).Verifies(layout.hash, kText, signature));

    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), Not(Contains(HasSubstr(layout.privateKey))));
}

}  // namespace test
