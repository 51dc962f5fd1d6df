// The read-only layouts of the simulated cards, each under the tables that its kind names: the manager lists each,
// logs in to it and signs with its first key, which OpenSSL verifies against the key's certificate.

#include "lib/core/message_signature.h"
#include "lib/tables/library.h"
#include "manager/shell/commands/key_commands.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using testing::Contains;
using testing::IsEmpty;

struct Layout {
    const char* kind;
    const char* container;
    const char* privateKey;
    /// Null for a key that signs its input as it is.
    const char* hash = "SHA1";
    /// Whether the family offers "Check Private Key"; else the key of the node signs.
    bool hasKeyTest = false;
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.kind;
}

const Layout kLayouts[] = {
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

struct ReadOnlyCard : testing::TestWithParam<Layout>, test::TokenBench {
    ReadOnlyCard() : TokenBench(GetParam().kind) {
        sandbox.Set("CARD_TABLES", test::FindCardKind(GetParam().kind).tables);
        tul::InitializeLibrary();
    }

    tul::Blob SignWithTheNodesKey(test::ItemPath path) {
        manager.Select(path);
        auto& node = dynamic_cast<KeyNode&>(*manager.Tree().GetSelectedObject());
        tul::IKey& key = *node.GetTokenKey();
        GiveCachedPin(*node.GetToken(), key);
        key.SetParam(tul::KeyParam::Hash, "SHA1");
        return tul::SignMessage(key, tul::Blob("text"));
    }
};

TEST_P(ReadOnlyCard, ListsLogsInAndSigns) {
    const Layout& layout = GetParam();
    manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(manager.Outline(), Contains(testing::StartsWith(layout.container)));
    EXPECT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    ASSERT_TRUE(manager.Tree().GetSelectedObject()->GetToken()->IsLoggedIn());

    const tul::Blob certificate = ValueOf({layout.container, "cn="});
    const tul::Blob signature = layout.hasKeyTest ? Sign({layout.container, layout.privateKey})
                                                  : SignWithTheNodesKey({layout.container, layout.privateKey});
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(certificate).Verifies(layout.hash, tul::Blob("text"), signature));

    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), testing::Not(Contains(testing::HasSubstr(layout.privateKey))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadOnlyCard, testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string name = info.param.kind;
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace manager
