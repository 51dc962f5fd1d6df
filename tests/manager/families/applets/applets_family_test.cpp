/*
 * Tests two families of applet cards, ActivIdentity and GemSafe, on simulated cards. Applets runs
 * the shared tests once for each entry of kFamilies, which holds the texts, limits and abilities
 * in which the two differ; the tests after it cover what one family alone does. The path is mostly
 * the same: open the token, log in, which offers to register the certificates, then use a private
 * key that is in the tree only during the login. Signatures are checked by OpenSSL with the public
 * key of the container's certificate, independently of the manager.
 */
#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "platform/certificate_store.h"
#include "platform/crypto_api.h"
#include "sim/core/fault.h"
#include "sim/java/activ_identity.h"
#include "sim/java/gemsafe_applet.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using test::OpenSslKey;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// The line break is part of the message, which is compared as a whole.
constexpr char kRegistered[] = "Info: The selected Certificate\nwas successfully registered.";

// What the shared tests expect of one family. A further family needs an entry in kFamilies, not
// tests of its own.
struct Family {
    // Also becomes the last part of the test's name, where GoogleTest takes only letters, digits
    // and underscores and no name twice.
    const char* name;
    // Tells TokenBench which card to issue.
    const char* kind;
    /// The texts of the containers, with the subjects of their certificates.
    std::vector<std::pair<std::string, std::string>> containers;
    // The text of the private key's node, by which tests select it under its container.
    const char* privateKey;
    /// The name of the first hash that "Check Private Key" offers, null for none.
    const char* hash;
    // Rows of the token that must be there with exactly these values; other rows may exist beside
    // them.
    std::map<std::string, std::string> rows;
    bool changesUserPin;
    /// Whether the card tells how much room its certificates leave, which depends on their lengths.
    bool showsFreeMemory;
};

// GoogleTest finds this by the argument's type and prints the name in its reports, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Family& family, std::ostream* out) {
    *out << family.name;
}

const Family kFamilies[] = {
    {.name = "ActivIdentity",
     .kind = "activ-identity",
     .containers = {{"Demo key", "cn=Demo key"}, {"Second key", "cn=Second key"}},
     .privateKey = "private key",
     .hash = nullptr,
     .rows = {{"Label", "ActivIdentity"}, {"Maximum User PIN Length", "8"}, {"Minimum User PIN Length", "4"}},
     .changesUserPin = true,
     .showsFreeMemory = false},
    {.name = "GemSafe",
     .kind = "gemsafe",
     .containers = {{"Default Key Container", "cn=Demo key"}},
     .privateKey = "RSA private key",
     .hash = "SHA1",
     .rows = {{"Label", "GemSAFE"}, {"Maximum User PIN Length", "16"}, {"Minimum User PIN Length", "4"}},
     .changesUserPin = false,
     .showsFreeMemory = true},
};

// Opens the token but does not log in, so a test that needs a private key has to do that itself.
struct Applets : testing::TestWithParam<Family>, test::TokenBench {
    Applets() : TokenBench(GetParam().kind) {
        manager.Select(test::SimulatedReader::kName);
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    }

    // The prefix belongs to the node's text only; certificates are registered under the bare name.
    // An n beyond the family's containers throws at at().
    std::string Container(size_t n) const { return "Container: " + GetParam().containers.at(n).first; }
    const std::string& Subject(size_t n) const { return GetParam().containers.at(n).second; }

    Blob CertificateOf(size_t n) { return ValueOf({Container(n), Subject(n)}); }

    // Looks the certificate up by its content, as read from the tree just now. Without a
    // registration in that scope the result is empty.
    std::optional<platform::KeyProviderInfo> Stored(platform::Scope scope, size_t n) {
        return platform::CertificateStore::Get().Find(scope, CertificateOf(n));
    }
};

TEST_P(Applets, ShowsTheCardsRowsAndEachContainerWithItsCertificateAndPublicKey) {
    const Family& family = GetParam();
    for (const auto& [name, value] : family.rows) EXPECT_EQ(manager.Params().at(name), value) << name;
    EXPECT_EQ(manager.Params().at("Serial Number").size(), 16u);
    const auto freeMemory = manager.Params().find("Free Card Memory (in Bytes)");
    // Compares presence with the flag, so a family that must not show the row fails if it does.
    EXPECT_EQ(freeMemory != manager.Params().end(), family.showsFreeMemory);
    if (family.showsFreeMemory) {
        // A lower bound, because the exact number changes with the lengths of the certificates.
        EXPECT_GT(std::stoi(freeMemory->second), 3000);
    }
    EXPECT_EQ(manager.IsEnabled(Command::ChangeUserPin), family.changesUserPin);
    for (const Command command : {Command::ChangeSOPin, Command::UnlockUserPin, Command::CreateTokenProfile,
                                  Command::ImportPKCS12, Command::GenerateKeyPair, Command::ImportCertificate}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }

    // Taken once and before any login; the check further down that no private key is listed
    // depends on this.
    const Messages outline = manager.Outline();
    EXPECT_THAT(outline, Contains("Certificates"));
    EXPECT_THAT(outline, Contains("Data"));
    for (size_t n = 0; n < family.containers.size(); ++n) {
        EXPECT_THAT(outline, Contains(Container(n)));
        manager.Select({Container(n), Subject(n)});
        EXPECT_EQ(manager.Params().at("Label"), Subject(n));
        EXPECT_FALSE(manager.IsEnabled(Command::RegisterCertificate)) << "before login";
        EXPECT_FALSE(manager.IsEnabled(Command::Delete));

        const OpenSslKey key = OpenSslKey::FromCertificate(CertificateOf(n));
        manager.Select({Container(n), "Public key"});
        // Ties the two nodes together: the modulus shown for the public key has to be the one in
        // the certificate of the same container.
        EXPECT_EQ(manager.Params().at("Modulo"), tul::blob2hex(key.SignedNumber("n")));
    }
    EXPECT_THAT(outline, Not(Contains(HasSubstr("private key"))));
    // A container's certificate is shown under its container alone, not in the folder too.
    const auto folder = std::ranges::find(outline, "Certificates");
    // Stops the test if the folder is missing, as the next line looks at the entry after it.
    ASSERT_NE(folder, outline.end());
    // The test for the end comes first because there may be no next entry. Nor does the message
    // read past the end: it is built only on failure, and then a next entry exists.
    EXPECT_TRUE(folder + 1 == outline.end() || !folder[1].starts_with("  ")) << folder[1];
}

TEST_P(Applets, RegistersEachCertificateThatTheLoginOffersUnderItsContainersName) {
    const size_t count = GetParam().containers.size();
    // One yes for each certificate that the login will offer.
    manager.user.confirmations = std::deque<bool>(count, true);
    Messages messages = manager.Login(test::kUserPin);
    // Each certificate gives two messages, the question and the result. With the two containers of
    // ActivIdentity that makes four: questions at 0 and 2, results at 1 and 3. A wrong count stops
    // the test before the indexing.
    ASSERT_EQ(messages.size(), 2 * count);
    for (size_t n = 0; n < count; ++n) {
        EXPECT_THAT(messages[2 * n], StartsWith(test::kRegistrationOffer));
        EXPECT_THAT(messages[2 * n], HasSubstr(Subject(n)));
        EXPECT_EQ(messages[2 * n + 1], kRegistered);
        const auto stored = Stored(platform::Scope::User, n);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->containerName, GetParam().containers[n].first);
        // The name comes from the machine's providers, so the test only asks that there is one.
        EXPECT_NE(stored->providerName, "");
        // Agreeing at the login registers for the user alone; the machine's store takes a command
        // of its own.
        EXPECT_FALSE(Stored(platform::Scope::Machine, n));
    }

    // Registered certificates are not offered again; one for the machine is registered without a question.
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    // The empty list shows that no question was asked, for which no answer would be left either.
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    manager.Select({Container(0), Subject(0)});
    EXPECT_THAT(manager.Run(Command::RegisterCertificateForMachine), ElementsAre(kRegistered));
    EXPECT_EQ(Stored(platform::Scope::Machine, 0)->containerName, GetParam().containers[0].first);
}

/// A machine whose certificate providers cannot be reached.
class NoProviders : public platform::CryptoApi {
public:
    // The empty optional stands for a machine on which the calls cannot be had at all.
    std::optional<platform::capi::Calls> Bind() override { return std::nullopt; }
    uint32_t GetLastError() override { return 0; }
    std::string ProviderNameForCard(std::span<const uint8_t>) override { return {}; }
    // For this return type {} is an empty optional, that is no answer, and not a list without
    // names.
    std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t>) override { return {}; }

private:
    // Installs this object as the CryptoApi for as long as it lives, so a test needs only a local
    // variable.
    platform::Replacement<CryptoApi> installed_{*this};
};

TEST_P(Applets, RegistersNothingWithoutTheNameOfTheCardsProvider) {
    // Has to exist before the login, which looks for the provider's name, and stays in place to
    // the end of the test.
    const NoProviders machine;
    // Each offer is accepted, so that a missing registration is due to the missing name and not to
    // a refusal.
    manager.user.confirmations = std::deque<bool>(GetParam().containers.size(), true);
    // One error for each container: two for ActivIdentity, one for GemSafe.
    EXPECT_THAT(manager.Login(test::kUserPin),
                Contains("Error: CSP Provider name not found.").Times(GetParam().containers.size()));
    EXPECT_FALSE(Stored(platform::Scope::User, 0));
}

TEST_P(Applets, SignsInTheKeyTestWhatOpenSslVerifies) {
    // Offers may appear and are left unaccepted, since signing does not depend on a registration.
    // Any error would fail the check.
    EXPECT_THAT(manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
    for (size_t n = 0; n < GetParam().containers.size(); ++n) {
        const Blob signature = Sign({Container(n), GetParam().privateKey});
        // The family's hash goes to OpenSSL as it stands: "SHA1" for GemSafe, null for
        // ActivIdentity, whose key signs the text itself.
        EXPECT_TRUE(OpenSslKey::FromCertificate(CertificateOf(n)).Verifies(GetParam().hash, Blob("text"), signature))
            << Container(n);
    }
}

TEST_P(Applets, TakesThePrivateKeysOutOfTheTreeAtLogout) {
    EXPECT_THAT(manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
    // HasSubstr, because the outline indents the key's line below its container.
    EXPECT_THAT(manager.Outline(), Contains(HasSubstr(GetParam().privateKey)));
    manager.Select({Container(0), GetParam().privateKey});
    EXPECT_TRUE(manager.IsEnabled(Command::CheckPrivateKey));
    EXPECT_EQ(manager.Params().at("Key size"), "1024 bits");

    // Runs with the private key still selected, so the logout takes away the very node that is the
    // current one.
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), Not(Contains(HasSubstr(GetParam().privateKey))));
}

TEST_P(Applets, RoundTripsATextThroughTheKeyInTheKeyTest) {
    EXPECT_THAT(manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
    // Filled by the callback while the command runs, hence captured by reference. The sizes
    // checked below also show that the callback was called, as an untouched result holds no
    // ciphertext.
    RoundTrip result;
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) { result = test.EncryptDecrypt(Blob("text")); };
    manager.Select({Container(0), GetParam().privateKey});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    EXPECT_EQ(result.error, std::nullopt);
    // A 1024-bit key gives blocks of 1024 / 8 = 128 bytes, however short the text is.
    EXPECT_EQ(result.ciphertext.size(), 128u);
    EXPECT_EQ(result.decrypted, Blob("text"));
}

// Runs every TEST_P of Applets once for each family and uses the family's name in place of an
// index, as in Families/Applets.SignsInTheKeyTestWhatOpenSslVerifies/GemSafe.
INSTANTIATE_TEST_SUITE_P(Families, Applets, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// Expands the tree without a login; the tests that need one log in themselves.
struct ActivIdentity : testing::Test, test::TokenBench {
    ActivIdentity() : TokenBench("activ-identity") { EXPECT_THAT(manager.Expand(), IsEmpty()); }

    /// The round trip of "Check Private Key" through the key of the first container.
    RoundTrip EncryptDecrypt(const Blob& plaintext) {
        // Works only during a login, as the key's node is not in the tree otherwise. A plaintext
        // that is refused shows in the error of the result and not as a message, so the check for
        // no messages holds in that case as well.
        RoundTrip result;
        manager.user.privateKeyTest = [&](PrivateKeyTest& test) { result = test.EncryptDecrypt(plaintext); };
        manager.Select({"Container: Demo key", "private key"});
        EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
        return result;
    }
};

TEST_F(ActivIdentity, ShowsPrivateDataOnlyDuringALogin) {
    // The path says just "Private" because the node changes its text: "Private Data" without a
    // login, "Private data" during one. Selecting anew on each call matters too, since login and
    // logout change what the node shows.
    const auto rows = [this] {
        manager.Select({"Data", "Private"});
        return manager.Params();
    };
    // The whole map is compared, so before the login there is a label and no row with a value or
    // an application.
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"Label", "Private Data"}}));
    EXPECT_FALSE(manager.IsEnabled(Command::ExportDataValue));
    manager.Select({"Data", "Demo data"});
    EXPECT_EQ(manager.Params().at("Application"), "Kelvarin");
    EXPECT_TRUE(manager.IsEnabled(Command::ExportDataValue));

    EXPECT_THAT(manager.Login(sim::java::kActivIdentityPin), Each(StartsWith(test::kRegistrationOffer)));
    EXPECT_THAT(manager.Outline(), Contains("  Private data"));
    EXPECT_EQ(rows().at("Label"), "Private data");
    EXPECT_THAT(rows().at("Value (ASCII)"), Not(IsEmpty()));
    EXPECT_TRUE(manager.IsEnabled(Command::ExportDataValue));
    EXPECT_FALSE(manager.IsEnabled(Command::UpdateData));

    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), Contains("  Private Data"));
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"Label", "Private Data"}}));

    // The cached PIN is presented again before the private value is shown, which does not depend on the answer.
    EXPECT_THAT(manager.Login(sim::java::kActivIdentityPin), Each(StartsWith(test::kRegistrationOffer)));
    // Clears the record after the login, so that the count below covers only what showing the
    // value sends.
    card->ForgetCommands();
    // Makes the card answer the repeated presentation of the PIN with an error status.
    card->InjectOn("00200000", sim::fault::Status(0x6A80));
    EXPECT_EQ(rows()["Value (ASCII)"], "private value");
    // One selection, one presentation: this proves that the card was really asked and the injected
    // error was met, not avoided.
    EXPECT_EQ(card->CountCommands("00200000"), 1u);
}

TEST_F(ActivIdentity, ChangesTheUserPinWithinTheCardsLengths) {
    manager.Select(test::SimulatedReader::kName);
    // The change works without a login before it, as the old PIN is part of the request.
    manager.user.pinChanges = {{Blob(sim::java::kActivIdentityPin), Blob("654321")}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_EQ(manager.user.pinChangeRequest.limits.minimum, 4u);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, 8u);
    // First the old PIN has to fail, then the new one to work; either check alone would not prove
    // the change.
    EXPECT_THAT(manager.Login(sim::java::kActivIdentityPin), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(manager.Login("654321"), Each(StartsWith(test::kRegistrationOffer)));

    // During a login the key test presents the new PIN.
    manager.Select(test::SimulatedReader::kName);
    // Changes the PIN back while the login lasts, so the PIN that the manager has kept from that
    // login is out of date from here on.
    manager.user.pinChanges = {{Blob("654321"), Blob(sim::java::kActivIdentityPin)}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    // Decrypting succeeds only if the key test uses the PIN as just changed and not the one
    // entered at the login.
    EXPECT_EQ(EncryptDecrypt(Blob("text")).decrypted, Blob("text"));
}

TEST_F(ActivIdentity, EncryptsRawWhatFillsTheKeyOrFitsIntoItsBlock) {
    EXPECT_THAT(manager.Login(sim::java::kActivIdentityPin), Each(StartsWith(test::kRegistrationOffer)));
    // A full block that holds a zero byte is no padded one, and comes back whole.
    const Blob fullWithZero = Blob(1, 'a') + Blob(1, 0x00) + Blob(126, 'a');
    // The block has 128 bytes. Up to 125 the text fits with its padding, at least 3 bytes; 126
    // would leave only 2 and is refused. 128 fill the block and go without padding, 129 are too
    // many. The last case has 1 + 1 + 126 = 128 bytes.
    const struct {
        Blob plaintext;
        bool taken;
    } cases[] = {{Blob(10, 'a'), true},  {Blob(125, 'a'), true},  {Blob(126, 'a'), false},
                 {Blob(128, 'a'), true}, {Blob(129, 'a'), false}, {fullWithZero, true}};
    for (const auto& [plaintext, taken] : cases) {
        const size_t length = plaintext.size();
        const RoundTrip result = EncryptDecrypt(plaintext);
        if (!taken) {
            EXPECT_EQ(result.error, "Plaintext data too large") << length;
            EXPECT_TRUE(result.ciphertext.empty());
            // A refused text has nothing to compare further.
            continue;
        }
        EXPECT_EQ(result.error, std::nullopt) << length;
        // 128 bytes fill the block, which no padding would leave room for.
        EXPECT_EQ(result.decrypted, plaintext) << length;
        // The ciphertext is one whole block for 10 bytes as for 128.
        EXPECT_EQ(result.ciphertext.size(), 128u);
    }
}

TEST(ActivIdentityObjects, ShowACertificateOfNoContainerInTheFolderAndNotUnderTheContainerOfItsNumber) {
    test::TokenBench bench("activ-identity");
    // Puts the state of a differently issued card into the bench's card. This has to come before
    // Expand(), which reads the objects.
    bench.card->Restore(sim::java::IssueActivIdentity({.certificateOfNoContainer = true})->Snapshot());
    EXPECT_THAT(bench.manager.Expand(), IsEmpty());
    const Messages outline = bench.manager.Outline();
    const auto folder = std::ranges::find(outline, "Certificates");
    // Makes sure that both entries read next exist.
    ASSERT_LT(folder + 2, outline.end());
    EXPECT_EQ(folder[1], "  cn=Loose");
    // The second entry is not indented, so the folder holds the loose certificate and no other.
    EXPECT_FALSE(folder[2].starts_with("  ")) << folder[2];
    const auto container = std::ranges::find(outline, "Container: Demo key");
    ASSERT_LT(container + 1, outline.end());
    // The container still shows its own certificate first, not the loose one that shares its
    // number.
    EXPECT_EQ(container[1], "  cn=Demo key");
}

TEST(GemSafe, SignsWithEachHashOfTheKeyTestWhatOpenSslVerifies) {
    test::TokenBench bench("gemsafe");
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(bench.manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
    const std::vector<std::string> path = {"Container: Default Key Container", "cn=Demo key"};
    // Read before the key test, so that the callback has the public key at hand and need not move
    // through the tree while the dialog is open.
    const OpenSslKey key = OpenSslKey::FromCertificate(bench.ValueOf({path[0], path[1]}));
    // The dialog's hashes in their order; "no hash" signs the text itself.
    const char* const hashes[] = {"SHA1", "MD5", nullptr};
    bench.manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        // The positions below are used as the dialog's own, so both lists must be equally long.
        // ASSERT leaves only the callback here, not the whole test.
        ASSERT_EQ(test.GetOptions().hashes.size(), std::size(hashes));
        for (size_t index = 0; index < std::size(hashes); ++index) {
            const SignatureCheck check = test.SignVerify(Blob("text"), index);
            // The manager's own verification, followed by OpenSSL's: the first alone would miss an
            // error made alike in signing and verifying.
            EXPECT_TRUE(check.verified) << index;
            EXPECT_TRUE(key.Verifies(hashes[index], Blob("text"), check.signature)) << index;
        }
    };
    bench.manager.Select({path[0], "RSA private key"});
    EXPECT_THAT(bench.manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
}

TEST(GemSafe, SignsWithAKeyWithoutEntryByTheNumberOfItsKeySlot) {
    test::TokenBench bench("gemsafe");
    // Replaces the bench's card by one with a further key that has no entry of its own, before the
    // token is opened and its keys are listed.
    bench.card->Restore(
        sim::java::IssueGemSafe(sim::java::kGemSafePin, sim::java::GemSafeKeys::AndOneWithoutKeyEntry)->Snapshot());
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(bench.manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
    const std::string container = "Container: " + std::string(sim::java::kGemSafeBareKeyLabel);
    // The same label names the container and the subject of its certificate.
    const OpenSslKey key =
        OpenSslKey::FromCertificate(bench.ValueOf({container, "cn=" + std::string(sim::java::kGemSafeBareKeyLabel)}));
    // Drops the commands of the opening and the login, so that the one looked for below can only
    // come from signing.
    bench.card->ForgetCommands();
    EXPECT_TRUE(key.Verifies("SHA1", Blob("text"), bench.Sign({container, "RSA private key"})));
    // The expected command ends in the number of the key slot as two hex digits. A signature that
    // verifies does not show how the key was chosen; this does.
    EXPECT_THAT(bench.card->Commands(),
                Contains("002241b6068001128401" + tul::blob2hex(Blob{sim::java::kGemSafeBareKeyNumber})));
}

TEST(GemSafe, ShowsEachContainerRecordAsDataThatAnyoneMayExportButNoOneWrites) {
    test::TokenBench bench("gemsafe");
    test::HeadlessManager& manager = bench.manager;
    EXPECT_THAT(manager.Expand(), IsEmpty());
    const std::string container = "Container: " + std::string(sim::java::kGemSafeContainer);
    manager.Select({container, "Public key"});
    std::string keyIdentifier = manager.Params().at("ID");
    // The ID row writes its hex digits in capitals and the value row in small letters, so one has
    // to be converted before they are compared.
    std::ranges::transform(keyIdentifier, keyIdentifier.begin(), [](char c) { return std::tolower(c); });

    // The same checks for each login state; the argument only tells the states apart in a failure.
    // The expected value starts with 01 and 14, which is hexadecimal for 20: an identifier of 20
    // bytes, or 40 digits, follows.
    const auto expectRecord = [&](const char* when) {
        manager.Select({"Data", sim::java::kGemSafeContainer});
        EXPECT_EQ(manager.Params().at("Label"), sim::java::kGemSafeContainer) << when;
        EXPECT_EQ(manager.Params().at("Application"), "CSP") << when;
        // The record names its key by the identifier of the key's certificate, after 01 and its length.
        EXPECT_EQ(manager.Params().at("Value (Hexadecimal)"), "0114" + keyIdentifier) << when;
        EXPECT_TRUE(manager.IsEnabled(Command::ExportDataValue)) << when;
        EXPECT_FALSE(manager.IsEnabled(Command::UpdateData)) << when;
        EXPECT_FALSE(manager.IsEnabled(Command::Delete)) << when;
    };
    expectRecord("before login");
    EXPECT_THAT(manager.Login(sim::java::kGemSafePin), Each(StartsWith(test::kRegistrationOffer)));
    // A login adds no rights to the record: export stays allowed, changing and deleting stay off.
    expectRecord("during the login");
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    expectRecord("after logout");
}

}  // namespace
}  // namespace manager
