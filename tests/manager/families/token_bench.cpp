/*
 * Plays the user for the token tests: the helpers select an item in the manager's tree, queue the
 * answers its dialogs will need, run a command and return its messages or result. They share one
 * manager, one simulated card and one sandbox directory, so a selection or an unused answer
 * carries over to the next call. Helpers whose callbacks capture local variables remove those
 * callbacks before they return. Certificates and requests are checked with the openssl command
 * line as well, independently of the code under test.
 */
#include "tests/manager/families/token_bench.h"

#include "manager/certificates/requests/generation.h"
#include "tests/support/command.h"
#include "tests/support/pkcs12_file.h"

namespace test {

using ::manager::Command;
using testing::IsEmpty;
using tul::Blob;

std::function<void(manager::ProfileEntries&)> TypedProfile(std::string profile, std::string cardPin) {
    using manager::ProfileField;
    // Both strings are moved into the closure, so the result can be queued and called long after
    // the arguments are gone.
    return [profile = std::move(profile), cardPin = std::move(cardPin)](manager::ProfileEntries& entries) {
        const std::string so(kSoPin), user(kUserPin);
        entries.Set(ProfileField::Profile, profile).Set(ProfileField::CardPin, cardPin);
        entries.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
        entries.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
        // The serial number literal is split because a hex escape swallows all hex digits after
        // it, and b and c are hex digits. The value is three bytes long.
        entries
            .Set(ProfileField::SerialNumber,
                 "\xC1"
                 "bc")
            .Set(ProfileField::Label, "Jo's card");
    };
}

// Returns a copy of the first matching row's choices. A field that was not shown and a field
// without choices both give an empty list.
std::vector<std::string> TokenBench::Offered(manager::ProfileField field) const {
    for (const manager::ProfileRow& row : manager.user.profileRows) {
        if (row.field == field) return row.choices;
    }
    return {};
}

// Counts matching commands from 1: with failing = 2 the first is executed, the second gets the
// fault and later ones are executed again. The injected function refers to the local counter, so
// the faults must be cleared before returning.
Messages TokenBench::DeleteAllFailingAt(std::string_view prefix, size_t failing, const sim::Fault& fault) {
    size_t seen = 0;
    card->InjectOn(
        prefix, [&](const auto& execute) { return ++seen == failing ? fault(execute) : execute(); }, failing);
    manager.user.confirmations = {true};
    Messages messages = manager.Run(Command::DeleteAll);
    card->ClearFaults();
    return messages;
}

void TokenBench::Reopen() {
    manager.Select(SimulatedReader::kName);
    EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    // An empty list passes too: login may report registration offers but nothing else.
    EXPECT_THAT(manager.Login(userPin), testing::Each(testing::StartsWith(kRegistrationOffer)));
}

void TokenBench::ExpectTreeTrueToCard() {
    // The outline has to be taken before Reopen() rebuilds the tree. Order is ignored, as the card
    // may list its objects differently from the order in which they were added.
    const std::vector<std::string> shown = manager.Outline();
    Reopen();
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(shown));
}

std::string TokenBench::Generate(const std::string& algorithm, const std::string& size) {
    manager.user.keyChoices = {{algorithm, size}};
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    // Relies on the new key being the last child of the first reader.
    return manager.FirstReader().children.back()->text;
}

Messages TokenBench::ImportCertificate(const Blob& certificate) {
    manager.user.files = {sandbox.Write("import.cer", tul::AsText(certificate))};
    return manager.Run(Command::ImportCertificate);
}

Messages TokenBench::ImportPair(const OpenSslKey& key, const std::string& name) {
    manager.user.files = {WritePkcs12File(sandbox, key.PrivateKeyInfo(), key.Certificate(name))};
    return manager.Run(Command::ImportPKCS12);
}

Messages TokenBench::CreateData(std::string_view label, const Blob& value, bool isPrivate) {
    manager.Select("Data");
    manager.user.newData = {{Blob(label), Blob("tests"), value, isPrivate}};
    return manager.RunFromContextMenu(Command::CreateData);
}

Messages TokenBench::Update(std::string_view label, const Blob& value) {
    manager.Select({"Data", label});
    manager.user.dataValues = {{value}};
    return manager.RunFromContextMenu(Command::UpdateData);
}

Messages TokenBench::Delete(ItemPath path) {
    manager.Select(path);
    manager.user.confirmations = {true};
    Messages messages = manager.RunFromContextMenu(Command::Delete);
    // Drops the first message, whatever it says, so callers see only what followed it. The check
    // keeps erase() off an empty list.
    if (!messages.empty()) messages.erase(messages.begin());
    return messages;
}

Blob TokenBench::ValueOf(ItemPath path) {
    manager.Select(path);
    return manager.Tree().GetSelectedObject()->GetValue();
}

Blob TokenBench::Sign(ItemPath path) {
    manager.Select(path);
    return SignSelected();
}

Blob TokenBench::SignSelected(const Blob& keyPin) {
    ::manager::SignatureCheck check;
    // The PIN is presented only if the key asks for one and the caller gave one. The callback
    // writes to a local variable, which is why it is reset before the return.
    manager.user.privateKeyTest = [&](::manager::PrivateKeyTest& test) {
        if (test.GetOptions().verifySignaturePin && !keyPin.empty()) {
            EXPECT_EQ(test.PresentSignaturePin(keyPin), std::nullopt);
        }
        check = test.SignVerify(Blob("text"), 0);
    };
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    EXPECT_TRUE(check.verified) << check.error.value_or("");
    manager.user.privateKeyTest = nullptr;
    return check.signature;
}

Blob TokenBench::SelfSign(ItemPath path) {
    manager.Select(path);
    return SelfSignSelected();
}

Blob TokenBench::SelfSignSelected(bool replacing) {
    Blob certificate;
    manager.user.selfSignWizard = [&](tul::IKey& key) {
        // The long validity period matters because openssl verify below rejects a certificate that
        // is outside its dates.
        certificate =
            tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(1, 1, 2020), tul::Date(1, 1, 2400));
        return certificate;
    };
    if (replacing) manager.user.confirmations = {true};
    Messages messages = manager.RunFromContextMenu(Command::CreateSelfSignedCertificate);
    // The question is removed only when a replacement was expected. Otherwise it stays in the list
    // and fails the check below.
    if (replacing && !messages.empty() && messages.front().starts_with(kReplacementQuestion)) {
        messages.erase(messages.begin());
    }
    // An answer that no question used up must not confirm something in a later command.
    manager.user.confirmations.clear();
    EXPECT_THAT(messages, testing::Each(testing::StartsWith(kRegistrationOffer)));
    manager.user.selfSignWizard = nullptr;
    sandbox.Write("own.der", tul::AsText(certificate));
    // The certificate serves as its own CA. Without -check_ss_sig openssl would not check the
    // signature of a self-signed root, and a bad one could pass.
    EXPECT_EQ(OutputOf("cd " + sandbox.Path() + " && openssl x509 -inform der -in own.der -out own.pem && " +
                       "openssl verify -check_ss_sig -CAfile own.pem own.pem 2>&1"),
              "own.pem: OK\n");
    return certificate;
}

std::optional<OpenSslKey> TokenBench::Request(ItemPath path, Messages& messages) {
    manager.Select(path);
    return RequestSelected(messages);
}

std::optional<OpenSslKey> TokenBench::RequestSelected(Messages& messages, bool fromMenuBar) {
    // Stays empty if the wizard never opens, so a caller can tell a refused command from a
    // finished request; the reasons are in messages.
    std::optional<OpenSslKey> requested;
    manager.user.requestWizard = [&](tul::IKey& key) {
        tulGUI::WriteRequest({.subject = "cn=Applicant"}, key, sandbox.Path("request.p10"), false);
        // Verifies the request's signature and extracts its public key in one go. The key returned
        // is thus the one in the request, and not one asked of the token.
        EXPECT_THAT(OutputOf("cd " + sandbox.Path() + " && openssl req -inform der -in request.p10 -verify -noout " +
                             "-pubkey -out key.pem 2>&1 && openssl pkey -pubin -in key.pem -outform der -out key.spki"),
                    testing::HasSubstr("verify OK"));
        requested = OpenSslKey::FromPublicKeyInfo(Blob(sandbox.Read("key.spki")));
    };
    messages = fromMenuBar ? manager.Run(Command::RequestCertificate)
                           : manager.RunFromContextMenu(Command::RequestCertificate);
    manager.user.requestWizard = nullptr;
    return requested;
}

}  // namespace test
