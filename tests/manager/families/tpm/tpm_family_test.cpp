#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "lib/x509/pfx.h"
#include "manager/dialogs/pin_entry.h"
#include "manager/families/tpm/token.h"
#include "platform/accounts.h"
#include "platform/certificate_store.h"
#include "platform/protected_files.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/openssl.h"
#include "tests/support/pkcs12_file.h"
#include "tests/support/simulated_reader.h"
#include "tests/support/software_tpm.h"
#include "tests/support/stand_in_tss.h"

namespace test {
namespace {

using manager::Command;
using manager::ProfileEntries;
using manager::ProfileField;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using tul::Blob;

// In UTF-8 these are 23 bytes: 12 for the Cyrillic letters, 6 for the umlauts, 3 for the euro sign
// and 2 for the dash and the digit. Code that takes bytes for characters therefore gets another
// length.
constexpr char kPassword[] = "Пароль-äöü€1";  // 12 characters
// The question goes on after this line break, so the tests match it with StartsWith.
constexpr char kOffer[] = "Confirm: Do you wish to register the certificate? \n";
constexpr char kRegistered[] = "Info: The selected Certificate\nwas successfully registered.";

// The tree, the dialogs and the messages use this name, whereas FindTPMUser and the user's folder
// go by the account's sid.
std::string Account() {
    return platform::Accounts::Get().Current()->name;
}

// Captures the password by value, because the function is kept in `user.profiles` and runs only
// when a later command opens its dialog.
auto Owner(const std::string& password) {
    return [password](ProfileEntries& entries) {
        entries.Set(ProfileField::SOPin, password).Set(ProfileField::SOPinConfirm, password);
    };
}

// The name has to be that of an existing account: "no such account" ends in "Error: invalid user
// name".
auto NewUser(const std::string& name, const std::string& password) {
    return [name, password](ProfileEntries& entries) {
        entries.Set(ProfileField::UserName, name)
            .Set(ProfileField::UserPin, password)
            .Set(ProfileField::UserPinConfirm, password);
    };
}

// EnabledOwnerCommands keeps this order, and the tests compare its result element by element, so a
// command added or moved here changes what they expect.
const std::vector<Command> kOwnerCommands = {Command::TakeOwnership, Command::ChangeOwnerPassword,
                                             Command::CreateTpmUser, Command::DeleteAllTpmUsers};

// The answer holds for the item selected at the moment, so the reader's item has to be selected
// first.
std::vector<Command> EnabledOwnerCommands(const HeadlessManager& manager) {
    std::vector<Command> enabled;
    for (const Command command : kOwnerCommands) {
        if (manager.IsEnabled(command)) enabled.push_back(command);
    }
    return enabled;
}

// The manager is optional so that SetUp can build it after the environment is ready and TearDown
// can end it early.
class TpmFamily : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOFTWARE_TPM(tpm);
        // Has to be set before the manager reaches for the TPM. It does so at the latest in
        // Expand, which opens the token: in TpmStates the errors of a failed connection come out
        // of that call.
        sandbox.Set("TSS_LIBRARY", tpm.LibraryPath());
        manager.emplace();
        manager->reader = "qvTSS";
        manager->Expand();
        manager->Select("qvTSS");
    }

    void TearDown() override { manager.reset(); }  // before the TPM goes

    /// After taking ownership, for this account; the messages of the login.
    Messages LogInNewUser(const std::string& password) {
        // Both profiles are queued at once and used in turn, the first by TakeOwnership and the
        // second by CreateTpmUser. The latter leaves the new user's item selected, so the login
        // needs no Select. The messages of the first two commands are dropped.
        manager->user.profiles = {Owner("owner"), NewUser(Account(), password)};
        manager->Run(Command::TakeOwnership);
        manager->Select("qvTSS");
        manager->Run(Command::CreateTpmUser);
        manager->user.pins = {password};
        return manager->Run(Command::TpmUserLogin);
    }

    /// A new user with a private data object "secret" of "abc", logged in to the token opened anew.
    void LogInWithPrivateData() {
        // WriteData goes straight to the store, past the tree. The token is therefore opened anew
        // to make the object appear, and as that logs the user out, a second login follows.
        LogInNewUser(kPassword);
        tul::DataInfoRecord secret;
        secret.label = "secret";
        secret.attributes.SetBoolAttribute(CKA_PRIVATE, true);
        User().WriteData(secret, Blob("abc"));
        manager->Select("qvTSS");
        manager->Run(Command::OpenToken);
        manager->Select("TPM User: " + Account());
        manager->user.pins = {kPassword};
        manager->Run(Command::TpmUserLogin);
    }

    /// A key of 1024 bits with a certificate for "Outside", whose registration is accepted; the certificate.
    Blob ImportPkcs12File() {
        // Needs a user who is logged in and selected. The answers serve one run of the command:
        // the file, its password, and Yes to the registration. The messages are dropped, so a
        // caller that depends on the import has to check its outcome.
        const OpenSslKey key = OpenSslKey::Rsa(1024);
        const Blob certificate = key.Certificate("Outside");
        manager->user.files = {WritePkcs12File(sandbox, key.PrivateKeyInfo(), certificate, "-passout pass:transport")};
        manager->user.texts = {"transport"};
        manager->user.confirmations = {true};
        manager->Run(Command::ImportPKCS12);
        return certificate;
    }

    // Looks the user up through the selected slot at each call, so it also finds the right object
    // after OpenToken. Something under the reader has to be selected and the user has to exist
    // already. A token of another kind ends in std::bad_cast.
    tul::TPMUser& User() {
        auto& token = dynamic_cast<manager::TSStzToken&>(*manager->Tree().GetSelectedSlot()->GetToken());
        return *token.GetTpm().FindTPMUser(platform::Accounts::Get().Current()->sid);
    }

    // The tests use this folder to check its rights, to spoil or rewrite files in it, and to move
    // it out of the way.
    std::string UserFolder() const { return tul::TSSFilePath() + "/" + platform::Accounts::Get().Current()->sid; }

    SoftwareTpm tpm;
    Sandbox sandbox;
    SimulatedReader reader;  // the provider's name for the TPM comes with the reader service
    std::optional<HeadlessManager> manager;
};

// One long story in which each part needs the state that the part before has left: ownership, the
// user, its login, two keys, a fresh reading of the store, and at last the deletion of a container
// and of the user.
TEST_F(TpmFamily, AFreshTpmIsOwnedOnceAndThenHasAUserWhoseKeysAreGeneratedImportedAndRegistered) {
    HeadlessManager& m = *manager;
    EXPECT_EQ(m.Params().at("Chip status"), "TPM is enabled");
    EXPECT_EQ(m.Params().at("TPM status"), "TPM is activated");
    EXPECT_EQ(m.Params().at("Ownership"), "TPM is not initialized");
    // Ownership turns this set round: here TakeOwnership stands alone, and once the TPM has an
    // owner exactly the other three are enabled.
    EXPECT_THAT(EnabledOwnerCommands(m), ElementsAre(Command::TakeOwnership));

    m.user.profiles = {Owner("owner secret")};
    EXPECT_THAT(m.Run(Command::TakeOwnership), ElementsAre("Info: TPM TakeOwnership successfully."));
    EXPECT_EQ(m.Params().at("Ownership"), "TPM is initialized");
    EXPECT_THAT(EnabledOwnerCommands(m),
                ElementsAre(Command::ChangeOwnerPassword, Command::CreateTpmUser, Command::DeleteAllTpmUsers));
    // Calls the token directly, as the command is no longer enabled: the token itself has to
    // refuse a second owner.
    auto& token = dynamic_cast<manager::TSStzToken&>(*m.Tree().GetSelectedSlot()->GetToken());
    EXPECT_FALSE(token.TakeOwnership(Blob("again")));
    EXPECT_EQ(token.GetErrorText(), "TPM Ownership exists already");

    m.user.profiles = {NewUser("no such account", kPassword)};
    EXPECT_THAT(m.Run(Command::CreateTpmUser), ElementsAre("Error: invalid user name"));
    m.user.profiles = {NewUser(Account(), kPassword)};
    EXPECT_THAT(m.Run(Command::CreateTpmUser), IsEmpty());
    EXPECT_EQ(m.SelectedText(), "TPM User: " + Account());
    // owner_all is octal 700, and the rights are compared as a whole, so a single right for the
    // group or for others would fail here.
    EXPECT_EQ(std::filesystem::status(UserFolder()).permissions(), std::filesystem::perms::owner_all);
    for (const Command command : {Command::ImportPKCS12, Command::GenerateKeyPair, Command::TpmUserLogout}) {
        EXPECT_FALSE(m.IsEnabled(command)) << "before the user's login: " << static_cast<int>(command);
    }

    // No PIN is queued, which cancels the prompt. A failed login leaves the reader's item
    // selected, so the user's item is selected again before each further try.
    EXPECT_THAT(m.Run(Command::TpmUserLogin), ElementsAre("Error: PIN required")) << "cancelled";
    m.Select("TPM User: " + Account());
    m.user.pins = {"wrong"};
    EXPECT_THAT(m.Run(Command::TpmUserLogin), ElementsAre("Error: Wrong Password"));
    EXPECT_THAT(m.SelectedText(), StartsWith("qvTSS")) << "the reader's item has run the command";
    m.Select("TPM User: " + Account());
    m.user.pins = {kPassword};
    EXPECT_THAT(m.Run(Command::TpmUserLogin), IsEmpty());
    // A change of password asks for at least 3 characters. If the login did so too, a user whose
    // password is shorter could never get in.
    EXPECT_EQ(m.user.pinRequest.limits.minimum, 1u) << "any password that a user was given";
    EXPECT_FALSE(m.IsEnabled(Command::TpmUserLogin));
    EXPECT_FALSE(m.IsEnabled(Command::CreateData)) << "the TPM's token would drop what was typed";

    m.user.keyChoices = {{"Sign and Bind Key", "2048"}};
    EXPECT_THAT(m.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(m.user.progress, Contains("TPM operation in progress"));

    const OpenSslKey key = OpenSslKey::Rsa(2048);
    const Blob certificate = key.Certificate("Outside");
    m.user.files = {WritePkcs12File(sandbox, key.PrivateKeyInfo(), certificate, "-passout pass:transport")};
    m.user.texts = {"transport"};
    m.user.confirmations = {true};
    // The list still holds what the key generation reported, and the check after the import wants
    // exactly one entry.
    m.user.progress.clear();
    EXPECT_THAT(m.Run(Command::ImportPKCS12), ElementsAre(StartsWith(kOffer), kRegistered));
    EXPECT_THAT(m.user.progress, ElementsAre("TPM operation in progress")) << "one for each key";
    const auto registered = platform::CertificateStore::Get().Find(platform::Scope::User, certificate);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->providerName, "Quorrelvantix Kelvarin TPM");

    const std::vector<std::string> outline = m.Outline();
    // There are two containers now, the generated one and the imported one, with two keys each;
    // the certificate belongs to the imported one.
    EXPECT_THAT(outline, Contains("    public key").Times(2));
    EXPECT_THAT(outline, Contains("    private key").Times(2));
    EXPECT_THAT(outline, Contains("    cn=Outside"));
    EXPECT_THAT(outline, Contains("  Container: " + registered->containerName)) << "the key's name";
    m.Select({"TPM User: " + Account(), "Container", "private key"});
    EXPECT_EQ(m.Params().at("Key usage"), "Sign and Bind Key");
    EXPECT_EQ(m.Params().at("Key size"), "2048 bits");

    // Read anew, as another process sees the store.
    m.Select("qvTSS");
    // The certificate is shown without a login, but the private keys are not.
    EXPECT_THAT(m.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(m.Outline(), Contains("    cn=Outside"));
    EXPECT_THAT(m.Outline(), Not(Contains("    private key"))) << "logged out";

    m.Select({"TPM User: " + Account(), "Container"});
    EXPECT_FALSE(m.IsEnabled(Command::Delete)) << "logged out";
    m.Select("TPM User: " + Account());
    m.user.pins = {kPassword};
    m.Run(Command::TpmUserLogin);
    // "Container" fits the beginning of both items. The generated container is the one that goes:
    // "cn=Outside" is still in the tree further down, and a container takes its certificate along.
    m.Select({"TPM User: " + Account(), "Container"});
    m.user.confirmations = {true};
    EXPECT_THAT(m.Run(Command::Delete),
                ElementsAre("Confirm: Delete a TPM container including subkeys of the user:  " + Account() +
                            "\nAttention: You can not use data, encrypted or secured data without these keys.\n"
                            "Continue anyway?"));
    EXPECT_THAT(m.Outline(), Contains("    public key").Times(1));

    // After No, both the folder and the tree have to be as they were; after Yes, both lose the
    // user.
    m.Select("TPM User: " + Account());
    m.user.confirmations = {false};
    m.Run(Command::DeleteTpmUser);
    EXPECT_TRUE(std::filesystem::exists(UserFolder()));
    EXPECT_THAT(m.Outline(), Contains("    cn=Outside"));
    m.user.confirmations = {true};
    EXPECT_THAT(m.Run(Command::DeleteTpmUser),
                ElementsAre("Confirm: Delete the TPM User(key) and the protected subkeys for the user: " + Account() +
                            "\nAttention: You can not use data, encrypted or secured data without these keys.\n"
                            "Continue anyway?"));
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
    // The registration has to go with the user, or the certificate would stay in the account's
    // store and name a key that is gone.
    EXPECT_FALSE(platform::CertificateStore::Get().Find(platform::Scope::User, certificate));
    EXPECT_THAT(m.Outline(), Not(Contains(HasSubstr(Account()))));
}

// Follows the password through the session, the stored data and a fresh reading of the store, and
// then does the same for the two special cases, the Platform user and the owner.
TEST_F(TpmFamily, AUserChangesItsPasswordAndKeepsWorkingWithTheNewOne) {
    HeadlessManager& m = *manager;
    LogInWithPrivateData();

    m.user.pinChanges = {{.oldPin = Blob("wrong"), .newPin = Blob("ünd-wieder")}};
    // Unlike a failed login, a refused change leaves the user's item selected, so the next change
    // follows without a Select.
    EXPECT_THAT(m.Run(Command::ChangeTpmUserPassword), ElementsAre("Error: Wrong Password"));
    m.user.pinChanges = {{.oldPin = Blob(kPassword), .newPin = Blob("ünd-wieder")}};
    EXPECT_THAT(m.Run(Command::ChangeTpmUserPassword),
                ElementsAre("Info: The TPM user password has been changed successfully."));
    EXPECT_EQ(m.user.pinChangeRequest.kind, manager::PinChangeKind::TpmUser);
    // These limits bind the change, not the login. The 10 characters of "ünd-wieder" lie between 3
    // and 100.
    EXPECT_EQ(m.user.pinChangeRequest.limits.minimum, 3u);
    EXPECT_EQ(m.user.pinChangeRequest.limits.maximum, 100u);
    m.Select({"TPM User: " + Account(), "Data", "secret"});
    // 616263 is "abc" in hexadecimal, as 61, 62 and 63 are the codes of its letters. The object
    // was written under the old password, so the change must not cost the user its private data.
    EXPECT_EQ(m.Params().at("Value (Hexadecimal)"), "616263") << "read after a login with the new password";
    m.Select("TPM User: " + Account());
    EXPECT_TRUE(m.IsEnabled(Command::TpmUserLogout)) << "still logged in";

    EXPECT_THAT(m.Run(Command::TpmUserLogout), IsEmpty());
    // A change without a login logs nobody in.
    m.user.pinChanges = {{.oldPin = Blob("ünd-wieder"), .newPin = Blob("ünd-wieder")}};
    // The old and the new password are the same here, so "ünd-wieder" stays valid for the logins
    // below, while the one from before the change has to fail.
    EXPECT_THAT(m.Run(Command::ChangeTpmUserPassword),
                ElementsAre("Info: The TPM user password has been changed successfully."));
    EXPECT_FALSE(m.IsEnabled(Command::TpmUserLogout));
    m.user.pins = {kPassword};
    EXPECT_THAT(m.Run(Command::TpmUserLogin), ElementsAre("Error: Wrong Password"));
    m.Select("TPM User: " + Account());
    m.user.pins = {"ünd-wieder"};
    EXPECT_THAT(m.Run(Command::TpmUserLogin), IsEmpty());
    // As another process sees it.
    m.Select("qvTSS");
    m.Run(Command::OpenToken);
    m.Select("TPM User: " + Account());
    m.user.pins = {"ünd-wieder"};
    EXPECT_THAT(m.Run(Command::TpmUserLogin), IsEmpty());

    m.Select("TPM User: Platform");
    // The Platform user gets a message instead of a dialog. Its login below has no PIN queued
    // either: if it asked for one, the result would be "Error: PIN required".
    EXPECT_THAT(m.Run(Command::ChangeTpmUserPassword),
                ElementsAre("Info: The TPM Platform password cannot be changed."));
    EXPECT_THAT(m.Run(Command::TpmUserLogin), IsEmpty()) << "without a prompt";

    m.Select("qvTSS");
    m.user.pinChanges = {{.oldPin = Blob("not the owner's"), .newPin = Blob("new owner")}};
    EXPECT_THAT(m.Run(Command::ChangeOwnerPassword), ElementsAre("Error: Wrong Password"));
    EXPECT_EQ(m.user.pinChangeRequest.kind, manager::PinChangeKind::TpmOwner);
    EXPECT_EQ(m.user.pinChangeRequest.limits.minimum, 3u);
    EXPECT_EQ(m.user.pinChangeRequest.limits.maximum, 100u);
    // There and back again: the second change gives "new owner" as the old password, so it
    // succeeds only if the first one has really taken effect.
    m.user.pinChanges = {{.oldPin = Blob("owner"), .newPin = Blob("new owner")},
                         {.oldPin = Blob("new owner"), .newPin = Blob("owner")}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_THAT(m.Run(Command::ChangeOwnerPassword),
                    ElementsAre("Info: The TPM Owner password has been changed successfully."))
            << i;
    }
}

// 2000 characters are far more than the 100 that a change of password allows, so the login needs
// limits of its own. CheckPin applies those that the login has left in `pinRequest`; the empty
// password falls below their minimum of 1.
TEST_F(TpmFamily, AUserLogsInWithAPasswordOfAnyLengthThatItWasGiven) {
    HeadlessManager& m = *manager;
    const std::string longPassword(2000, 'p');
    EXPECT_THAT(LogInNewUser(longPassword), IsEmpty());
    EXPECT_TRUE(manager::CheckPin(m.user.pinRequest, Blob(longPassword)).acceptable) << "the prompt takes it";
    EXPECT_FALSE(manager::CheckPin(m.user.pinRequest, Blob()).acceptable);
}

TEST_F(TpmFamily, AUsersDataShowsPrivateValuesOnlyWhileLoggedInAndAllUsersLeaveWithTheirCertificates) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    // Both objects are written past the tree and appear in it only after OpenToken below.
    auto& token = dynamic_cast<manager::TSStzToken&>(*m.Tree().GetSelectedSlot()->GetToken());
    tul::TPMUser& user = *token.GetTpm().FindTPMUser(platform::Accounts::Get().Current()->sid);
    tul::DataInfoRecord secret;
    secret.label = "secret";
    secret.application = "app";
    secret.attributes.SetBoolAttribute(CKA_PRIVATE, true);
    user.WriteData(secret, Blob("abc"));
    // Without CKA_PRIVATE the value can be read and exported by anyone who opens the token, but
    // deleting the object still takes a login.
    tul::DataInfoRecord open;
    open.label = "open";
    user.WriteData(open, Blob("xyz"));

    const Blob certificate = ImportPkcs12File();
    ASSERT_TRUE(platform::CertificateStore::Get().Find(platform::Scope::User, certificate));

    m.Select("qvTSS");
    m.Run(Command::OpenToken);
    m.Select({"TPM User: " + Account(), "Data", "secret"});
    EXPECT_EQ(m.Params().at("Application"), "app");
    // Counts instead of using at(), because the whole row is missing while the user is logged out,
    // and at() would throw.
    EXPECT_EQ(m.Params().count("Value (ASCII)"), 0u) << "logged out";
    EXPECT_FALSE(m.IsEnabled(Command::ExportDataValue) || m.IsEnabled(Command::Delete));
    m.Select({"TPM User: " + Account(), "Data", "open"});
    EXPECT_EQ(m.Params().at("Value (ASCII)"), "xyz");
    EXPECT_TRUE(m.IsEnabled(Command::ExportDataValue));
    EXPECT_FALSE(m.IsEnabled(Command::Delete));

    m.Select("TPM User: " + Account());
    m.user.pins = {kPassword};
    m.user.confirmations = {false};  // the certificate is registered already
    m.Run(Command::TpmUserLogin);
    m.Select({"TPM User: " + Account(), "Data", "secret"});
    EXPECT_EQ(m.Params().at("Value (Hexadecimal)"), "616263");
    EXPECT_FALSE(m.IsEnabled(Command::GenerateKeyPair)) << "a data object asks the TPM, not its user";
    m.Select("TPM User: " + Account());
    // Logging out has to take the private keys and values out of the tree at once, without opening
    // the token again.
    EXPECT_THAT(m.Run(Command::TpmUserLogout), IsEmpty());
    EXPECT_THAT(m.Outline(), Not(Contains("    private key")));
    m.Select({"TPM User: " + Account(), "Data", "secret"});
    EXPECT_EQ(m.Params().count("Value (Hexadecimal)"), 0u) << "logged out";
    // The values that were shown are not read again.
    for (const auto& file : std::filesystem::directory_iterator(UserFolder())) {
        // Replaces the content of each .dat file by junk. If the next login read the value from
        // disk, it could not come out as 616263, so it has to come from what the token kept. The
        // temporary stream closes at the end of the statement, so the junk is on disk before the
        // login.
        if (file.path().extension() == ".dat") std::ofstream(file.path(), std::ios::trunc) << "spoilt";
    }
    m.Select("TPM User: " + Account());
    m.user.pins = {kPassword};
    m.user.confirmations = {false};
    m.Run(Command::TpmUserLogin);
    m.Select({"TPM User: " + Account(), "Data", "secret"});
    EXPECT_EQ(m.Params().at("Value (Hexadecimal)"), "616263");
    m.user.confirmations = {true};
    EXPECT_THAT(m.Run(Command::Delete),
                ElementsAre("Confirm: Delete a data of the user:  " + Account() + "\nAre you sure?"));
    EXPECT_THAT(m.Outline(), Not(Contains(HasSubstr("secret"))));

    m.Select("qvTSS");
    // As with a single user, No has to leave the folder and the tree alone.
    m.user.confirmations = {false};
    m.Run(Command::DeleteAllTpmUsers);
    EXPECT_TRUE(std::filesystem::exists(UserFolder()));
    EXPECT_THAT(m.Outline(), Contains(HasSubstr(Account())));
    m.user.confirmations = {true};
    EXPECT_THAT(m.Run(Command::DeleteAllTpmUsers),
                ElementsAre("Confirm: Delete all TPM User(keys) and all protected subkeys on this system\nAttention: "
                            "You can not use data, encrypted or secured data without these keys.\nContinue anyway?"));
    // Not even "TPM User: Platform" is left in the tree, although this item has no folder that the
    // test looks at. The certificate registered by the import goes as well.
    EXPECT_THAT(m.Outline(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
    EXPECT_FALSE(platform::CertificateStore::Get().Find(platform::Scope::User, certificate));
}

// The node logs its user in again before it reads a private value; the store deciphers it with the password of the
// login that the user made, whether or not the TPM takes the node's password once more.
TEST_F(TpmFamily, AUserShowsAPrivateValueAfterALoginThatTheTpmNoLongerRenews) {
    HeadlessManager& m = *manager;
    LogInWithPrivateData();
    // Another program changes the password: the TPM refuses the one that the node keeps.
    User().SetPIN(tul::TpmSecret(kPassword), tul::TpmSecret("changed elsewhere"));
    // Proves the premise: if the TPM still took the old password, the rows below would show
    // nothing about a login that cannot be renewed.
    EXPECT_THROW(User().Login(tul::TpmSecret(kPassword)), tul::Exception);

    m.Select({"TPM User: " + Account(), "Data", "secret"});
    const auto params = m.Params();
    ASSERT_TRUE(params.contains("Value (Hexadecimal)"));
    EXPECT_EQ(params.at("Value (Hexadecimal)"), "616263");
}

// Key generation makes no certificate, so there is no offer to register one and the command gives
// no message.
TEST_F(TpmFamily, AUserGeneratesAKeyOfEachUsageWithoutACertificate) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    const std::vector<std::string> usages = {"Sign and Bind Key", "Sign Key", "Bind Key"};
    for (const std::string& usage : usages) {
        m.Select("TPM User: " + Account());
        m.user.keyChoices = {{usage, "512"}};
        EXPECT_THAT(m.Run(Command::GenerateKeyPair), IsEmpty()) << "nothing to register";
    }
    std::vector<std::string> generated;
    // substr(2) cuts off the indentation: "  Container: x" becomes "Container: x", which is how
    // Select knows the item. The full name is needed because "Container" alone would fit all
    // three.
    for (const std::string& line : m.Outline()) {
        if (!line.starts_with("  Container: ")) continue;
        m.Select({"TPM User: " + Account(), line.substr(2), "private key"});
        generated.push_back(m.Params().at("Key usage"));
        EXPECT_EQ(m.Params().at("Key size"), "512 bits");
    }
    // Also fixes the order: the containers stand in the tree in the order in which the keys were
    // made.
    EXPECT_EQ(generated, usages);
    EXPECT_THAT(m.Outline(), Contains("    public key").Times(3));
    EXPECT_THAT(m.Outline(), Contains("    private key").Times(3));
    // Lines indented by four spaces lie below a container: 3 containers with 2 keys each give 6,
    // and a certificate would be a seventh.
    EXPECT_THAT(m.Outline(), Contains(StartsWith("    ")).Times(6)) << "no certificate";

    // The user's store cannot take the new key.
    std::filesystem::rename(UserFolder(), UserFolder() + ".kept");
    // A plain file now bears the folder's name, so nothing can be written below it, whatever
    // rights the account has.
    std::ofstream(UserFolder()) << "no folder";
    m.Select("TPM User: " + Account());
    m.user.keyChoices = {{"Sign Key", "512"}};
    EXPECT_THAT(m.Run(Command::GenerateKeyPair), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(m.Outline(), Contains(StartsWith("    ")).Times(6)) << "no new container";
    // The file has to go first, since a folder cannot be renamed onto a file.
    std::filesystem::remove(UserFolder());
    std::filesystem::rename(UserFolder() + ".kept", UserFolder());
}

// A key that another store made for sharing (of a class without this store's bit) is no container of the user's.
TEST_F(TpmFamily, AUserShowsAsContainersOnlyTheKeysOfThisStoreOrOfNoClass) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    const uint8_t classes[] = {0x00, tul::TPMKeyRecord::kStoreKeyClass, 0x11, 0x01, 0x20};
    // Makes five keys of the same kind. Their classes are set afterwards in the stored file, one
    // for each entry of the list.
    for (size_t i = 0; i < std::size(classes); ++i) {
        m.Select("TPM User: " + Account());
        m.user.keyChoices = {{"Sign Key", "512"}};
        ASSERT_THAT(m.Run(Command::GenerateKeyPair), IsEmpty());
    }
    const std::string file = UserFolder() + "/" + tul::tpm_store::PersonalFileOf(false);
    const auto content = platform::ReadProtectedFile(file);
    ASSERT_TRUE(content);
    tul::StoredRecords stored = tul::StoredRecords::Decode(tul::ByteView(*content));
    // The storage key and five keys make 6 records, so class i belongs to record 1 + i. The check
    // has to stop the test on another count, as the loop below writes up to records[5].
    ASSERT_EQ(stored.records.size(), 1 + std::size(classes)) << "the storage key first";
    for (size_t i = 0; i < std::size(classes); ++i) stored.records[1 + i].keyClass = classes[i];
    const Blob rewritten = stored.Encode();
    // Binary mode keeps the bytes as encoded. The file is overwritten in place, and the temporary
    // stream closes at the end of the statement, so the content is complete before OpenToken reads
    // it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));

    m.Select("qvTSS");
    m.Run(Command::OpenToken);
    // The tree leaves out two of the five keys, although all of them are still in the file.
    EXPECT_THAT(m.Outline(), Contains(StartsWith("  Container: ")).Times(3));
}

// Follows a container and its certificate to three places: the tree, the TPM user's own store and
// the account's certificate store. A deletion has to reach all of them.
TEST_F(TpmFamily, AContainerGoesWithItsCertificateAlsoFromThePersonalStore) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    const Blob certificate = ImportPkcs12File();
    const auto registered = platform::CertificateStore::Get().Find(platform::Scope::User, certificate);
    ASSERT_TRUE(registered);
    // With exactly one key in the store, GetKey(0) below can only be the imported one.
    ASSERT_EQ(User().GetKeyCount(), 1u);
    EXPECT_EQ(registered->containerName, User().GetKey(0).GetKeyName()) << "labelled with its name";

    m.Select("qvTSS");
    m.Run(Command::OpenToken);
    m.Select({"TPM User: " + Account(), "cn=Outside"});
    EXPECT_EQ(m.Params().at("Label"), m.Params().at("Subject"));
    EXPECT_TRUE(m.IsEnabled(Command::ShowCertificate) && m.IsEnabled(Command::ExportCertificate));
    // Showing and exporting need just the certificate; registering is offered only after the
    // login.
    EXPECT_FALSE(m.IsEnabled(Command::RegisterCertificate)) << "logged out";

    m.Select("TPM User: " + Account());
    m.user.pins = {kPassword};
    // No to the offer to register, since the import has registered the certificate already.
    m.user.confirmations = {false};
    m.Run(Command::TpmUserLogin);
    m.Select({"TPM User: " + Account(), "cn=Outside"});
    EXPECT_TRUE(m.IsEnabled(Command::RegisterCertificate));
    m.Select({"TPM User: " + Account(), "Container"});
    m.user.confirmations = {false};
    m.Run(Command::Delete);
    EXPECT_THAT(m.Outline(), Contains("    cn=Outside"));
    m.user.confirmations = {true};
    // Runs without a new Select: after No the container is still there and still selected.
    m.Run(Command::Delete);
    // Compares the whole tree, so a leftover key or certificate would show. The "Data" items stay
    // although they hold nothing.
    EXPECT_THAT(m.Outline(), ElementsAre("TPM User: Platform", "  Data", "TPM User: " + Account(), "  Data"));
    EXPECT_EQ(User().GetKeyCount(), 0u);
    EXPECT_EQ(User().GetCertificateCount(), 0u);
    EXPECT_FALSE(platform::CertificateStore::Get().Find(platform::Scope::User, certificate));
}

/// What the library says of bytes that are no PKCS#12 file.
std::string DecoderMessage(const std::string& bytes) {
    try {
        tul::Pfx(Blob(bytes), "transport");
    } catch (const tul::Exception& e) {
        return e.what();
    }
    // If the bytes were decoded after all, the expected message would become "Error: decoded", and
    // the failed check would name the cause.
    return "decoded";
}

TEST_F(TpmFamily, AFileThatGivesNoKeyPairIsRefusedAfterItsPassword) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    const Blob certificate = key.Certificate("Outside");
    const auto pkcs12 = [&](const std::string& options) {
        return WritePkcs12File(sandbox, key.PrivateKeyInfo(), certificate, "-passout pass:transport " + options);
    };
    // The rows hold functions, not paths, because the file is written anew for each of the two
    // tries. The options of the last two leave out the keys or the certificate, so the file can be
    // decoded but gives no pair.
    const struct {
        std::function<std::string()> write;
        std::string message;
    } cases[] = {
        {[&] { return sandbox.Write("text.p12", "no PKCS#12 file"); }, "Error: " + DecoderMessage("no PKCS#12 file")},
        {[&] { return pkcs12("-nokeys"); }, "Error: No private key"},
        {[&] { return pkcs12("-nocerts"); }, "Error: No certificate belonging to private key."},
    };
    for (const auto& row : cases) {
        m.Select("TPM User: " + Account());
        m.user.files = {row.write()};
        // No password is queued, and the message is the same for all rows, even for the text file:
        // the password is asked for before the content is judged.
        EXPECT_THAT(m.Run(Command::ImportPKCS12), ElementsAre("Error: Password required")) << row.message;
        m.user.files = {row.write()};
        m.user.texts = {"transport"};
        EXPECT_THAT(m.Run(Command::ImportPKCS12), ElementsAre(row.message));
    }
    // The file without keys held a certificate and the one without certificates held a key;
    // neither may leave a key behind.
    EXPECT_EQ(User().GetKeyCount(), 0u);
}

// The user would otherwise take a file for imported whole, and might part with the only copy of the key it lacks.
TEST_F(TpmFamily, AFileOfWhichThePairsAreImportedOnlyInPartSaysWhyTheOthersAreNot) {
    HeadlessManager& m = *manager;
    LogInNewUser(kPassword);
    const OpenSslKey kept = OpenSslKey::Rsa(1024);
    const OpenSslKey refused = OpenSslKey::Ec();  // The TPM wraps RSA keys only.
    m.Select("TPM User: " + Account());
    m.user.files = {WritePkcs12FileOfPairs(
        sandbox,
        {{kept.PrivateKeyInfo(), kept.Certificate("Kept")}, {refused.PrivateKeyInfo(), refused.Certificate("Refused")}},
        "transport")};
    m.user.texts = {"transport"};
    // Declining the registration keeps the "registered" message out of the list, so the offer is
    // followed directly by the error about the other pair.
    m.user.confirmations = {false};
    EXPECT_THAT(m.Run(Command::ImportPKCS12), ElementsAre(StartsWith(kOffer), StartsWith("Error: ")));
    EXPECT_THAT(m.Outline(), Contains("    cn=Kept"));
    EXPECT_THAT(m.Outline(), Not(Contains("    cn=Refused")));
    // The error does not undo the import: the RSA key stays in the store.
    EXPECT_EQ(User().GetKeyCount(), 1u);
}

/// The states that a software TPM does not take on demand.
class TpmStates : public testing::Test {
protected:
    TpmStates() { sandbox.Set("TSS_LIBRARY", "/opt/tss/provider.so"); }

    // Builds a new manager at each call, which ends the one before, so a test changes `tss` first
    // and then opens again. The messages are those of Expand, in which the manager connects to the
    // TPM.
    Messages Open() {
        manager.emplace();
        manager->reader = "qvTSS";
        Messages messages = manager->Expand();
        manager->Select("qvTSS");
        return messages;
    }

    Sandbox sandbox;
    StandInTss tss;
    std::optional<HeadlessManager> manager;
};

// Each row of the table opens a manager of its own, so no state passes from one to the next.
TEST_F(TpmStates, TheRowsAndCommandsFollowWhatTheTpmSays) {
    namespace flag = tul::tss::status;
    // `owner` is what the TPM answers when asked about its owner: {0} reads as not initialized,
    // while an empty answer gives "Unknown" and still offers TakeOwnership. Of the four states,
    // only the disabled TPM offers none of the owner's commands; a deactivated one can still be
    // owned.
    const struct {
        std::map<uint32_t, bool> status;
        Blob owner;
        std::vector<std::string> rows;
        std::vector<Command> enabled;
    } kCases[] = {
        {{}, {0}, {"TPM is enabled", "TPM is activated", "TPM is not initialized"}, {Command::TakeOwnership}},
        {{{flag::Disabled, true}}, {0}, {"TPM is disabled", "TPM is activated", "TPM is not initialized"}, {}},
        {{{flag::Deactivated, true}},
         {0},
         {"TPM is enabled", "TPM is deactivated", "TPM is not initialized"},
         {Command::TakeOwnership}},
        {{}, {}, {"TPM is enabled", "TPM is activated", "Unknown"}, {Command::TakeOwnership}},
    };
    for (const auto& row : kCases) {
        tss.status = row.status;
        tss.owner = row.owner;
        EXPECT_THAT(Open(), IsEmpty());
        const auto& params = manager->Params();
        // The parentheses around the vector are needed because the preprocessor does not group by
        // braces: without them the commas would split it into several macro arguments.
        EXPECT_THAT(
            (std::vector<std::string>{params.at("Chip status"), params.at("TPM status"), params.at("Ownership")}),
            ElementsAre(row.rows[0], row.rows[1], row.rows[2]));
        EXPECT_THAT(EnabledOwnerCommands(*manager), testing::ElementsAreArray(row.enabled));
        for (const Command command : {Command::OpenToken, Command::CspInfo, Command::Pkcs11Info, Command::SupportedOs,
                                      Command::Manual, Command::Exit}) {
            EXPECT_TRUE(manager->IsEnabled(command)) << static_cast<int>(command);
        }
        // These commands stay disabled in each state, as the TPM has its own for logins and
        // passwords, such as TpmUserLogin and ChangeOwnerPassword.
        for (const Command command : {Command::Login, Command::Logout, Command::ChangeSOPin, Command::ChangeUserPin,
                                      Command::UnlockUserPin, Command::UserPinTimeout, Command::CreateTokenProfile}) {
            EXPECT_FALSE(manager->IsEnabled(command)) << static_cast<int>(command);
        }
        EXPECT_EQ(params.at("Manufacturer Name"), "IBM");
    }
}

// This fixture has no SimulatedReader, unlike TpmFamily, so the reader service does not answer
// here.
TEST_F(TpmStates, TheTpmStaysOpenWhileTheReaderServiceDoesNotAnswer) {
    tss.owner = Blob{0};
    Open();
    // Stops the test if the notice is missing, since the checks below mean something only while
    // the service is down.
    ASSERT_EQ(manager->Notice(), "The smart card service is not running. Start it, and then come back to this window.");
    manager->Tree().ApplyEvents();
    EXPECT_THAT(manager->Outline(), IsEmpty()) << "no users yet";
    // The slot comes first in the condition, so GetToken is not called on a null pointer.
    EXPECT_TRUE(manager->Tree().GetSelectedSlot() && manager->Tree().GetSelectedSlot()->GetToken());
}

TEST_F(TpmStates, ATpmThatDoesNotAnswerOrFailsACallIsReported) {
    // `results` sets what the named library call returns. A failed connection and a failure after
    // it have to give different messages.
    tss.results = {{"Tspi_Context_Connect", 0x3011}};
    EXPECT_THAT(Open(), ElementsAre("Error: Error connecting to TPM"));
    tss.results = {{"Tspi_TPM_GetRandom", 7}};
    EXPECT_THAT(Open(), ElementsAre("Error: TPM disabled"));

    tss.results = {};
    tss.owner = Blob{0};
    Open();
    manager->user.profiles = {Owner("owner")};
    EXPECT_THAT(manager->Run(Command::TakeOwnership), ElementsAre("Error: Take Ownership failed !"));
    EXPECT_EQ(manager->Params().at("Ownership"), "TPM is not initialized");
    // The one profile was used up by the run before, so this dialog is cancelled. Unlike a
    // cancelled login, that gives no message.
    EXPECT_THAT(manager->Run(Command::TakeOwnership), IsEmpty()) << "cancelled";
}

}  // namespace
}  // namespace test
