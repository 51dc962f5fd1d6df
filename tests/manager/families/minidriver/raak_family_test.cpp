/*
 * Checks what the manager shows and offers for a minidriver card with two key containers. The
 * fixture opens the token with its user logged in; the tests then read the tree's nodes, have
 * OpenSSL verify what the key test signs, and look in the platform's certificate store for what a
 * command has registered.
 */
#include "platform/certificate_store.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::OpenSslKey;
using testing::ElementsAre;
using testing::IsEmpty;

struct Raak : testing::Test, test::TokenBench {
    Raak() : TokenBench("raak") { Reopen(); }
};

// An asterisk in the outline stands for the bold text of the default container, here Demo key.
TEST_F(Raak, ShowsTheContainersOfTheMapWithTheDefaultOneInBold) {
    EXPECT_EQ(manager.Params().at("Label"), "Raak Minidriver");
    EXPECT_EQ(manager.Params().at("File system capacity"), "32768");
    EXPECT_EQ(manager.Params().at("Free Card Memory (in Bytes)"), "16384");
    EXPECT_EQ(manager.Params().at("Maximum User PIN Length"), "14");
    EXPECT_EQ(manager.Params().at("Minimum User PIN Length"), "4");
    EXPECT_THAT(manager.Outline(),
                ElementsAre("Certificates", "Container Demo key*", "  cn=Demo key", "  public key 1", "  private key 1",
                            "Container Signature key", "  cn=Signature key", "  public key 2", "  private key 2"));
    manager.Select({"Container Demo key", "private key 1"});
    EXPECT_EQ(manager.Params().at("ID"), "0001");
    manager.Select({"Container Signature key", "private key 2"});
    EXPECT_EQ(manager.Params().at("ID"), "0102");
}

TEST_F(Raak, SignsInTheKeyTestButMakesNoCertificateOfItsOwn) {
    for (const char* container : {"Container Demo key", "Container Signature key"}) {
        const tul::Blob certificate = ValueOf({container, "cn="});
        manager.Select(container);
        const tul::Blob signature = Sign({container, "private key"});
        // The certificate comes from the same container as the key, so a signature made with the
        // other container's key would fail here.
        EXPECT_TRUE(OpenSslKey::FromCertificate(certificate).Verifies("SHA1", tul::Blob("text"), signature));
        EXPECT_TRUE(manager.IsEnabled(Command::RequestCertificate));
        EXPECT_FALSE(manager.IsEnabled(Command::CreateSelfSignedCertificate));
    }
    for (const Command command : {Command::ImportCertificate, Command::Delete, Command::UnlockUserPin}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
}

TEST_F(Raak, RegistersACertificateOnlyWhenAskedUnderItsContainersName) {
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty()) << "no offer at login";
    // Reading the value also leaves the certificate's node selected, and the context menu command
    // below works on that node.
    const tul::Blob certificate = ValueOf({"Container Signature key", "cn="});
    // Nothing has stored the certificate so far, so what is found later comes from the command and
    // not from the login.
    EXPECT_FALSE(platform::CertificateStore::Get().Find(platform::Scope::User, certificate));
    EXPECT_THAT(manager.RunFromContextMenu(Command::RegisterCertificate),
                ElementsAre("Info: The selected Certificate\nwas successfully registered."));
    const auto stored = platform::CertificateStore::Get().Find(platform::Scope::User, certificate);
    ASSERT_TRUE(stored);
    // The name is the node's text without the leading word Container. The certificate is
    // deliberately not that of the default container, whose name would otherwise pass unnoticed.
    EXPECT_EQ(stored->containerName, "Signature key");
}

}  // namespace
}  // namespace manager
