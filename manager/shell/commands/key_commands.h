#pragma once

#include <functional>
#include <set>

#include "manager/dialogs/key_tests.h"
#include "manager/shell/prompts.h"
#include "manager/shell/token.h"
#include "platform/folders.h"

namespace manager {

class ObjectTree;
class tzTreeItemData;

/// Lets a key of the token renew the login by itself. Throws if the card refuses the cached PIN.
void GiveCachedPin(tzToken& token, tul::IKey& key);

/// How a family's certificate and key commands differ. A hook that returns false ends the command as failed: give the
/// reason to the item data's Fail.
struct KeyCommandOptions {
    /// The commands that the family has.
    std::set<Command> commands = {
        Command::RegisterCertificate, Command::RegisterCertificateForMachine,
        Command::RequestCertificate,  Command::CreateSelfSignedCertificate,
        Command::CheckPrivateKey,     Command::CheckSecretKey,
        Command::SetDefaultContainer, Command::ChangeContainerLabel,
        Command::ImportPKCS12,        Command::GenerateKeyPair,
        Command::ImportCertificate,
    };

    /// Whether a login offers to register the containers' certificates.
    bool offerAtLogin = true;
    /// Whether an imported certificate of a key is offered for registration.
    bool offerAfterImport = true;
    /// Whether an import, of a certificate or of PKCS#12, asks about registering for each container that it filled,
    /// whatever its certificate or the store, rather than only for a certificate with a private key that is not
    /// registered yet.
    bool askAfterEveryImport = false;
    /// Whether the wizards insist on a surname.
    bool surnameRequired = true;
    /// Whether the self-signed certificate's wizard asks for the subject's alternative name, as the request's does.
    bool selfSignedAlternativeName = false;
    /// Whether an import takes all certificates of a bundle, or only the first.
    bool importWholeBundle = true;
    /// Whether a certificate goes only into the container of its key: one whose key no container holds ends the
    /// import without a word, where otherwise it is stored alone.
    bool importsOnlyBesideKeys = false;

    /// What the key-pair dialog offers.
    std::function<KeyAlgorithmTable()> keyPairAlgorithms;
    /// For a family that generates one kind of key pair alone: it is generated without the dialog.
    std::optional<KeyChoice> fixedKeyPair;

    /// Runs first in the commands that write a certificate, to ask for an administration key.
    std::function<bool()> beforeWritingCertificate;
    /// Whether an imported certificate may go into the container of its key. When it may not, the hook tells the user
    /// why, and the import ends without writing.
    std::function<bool(ContainerNode& container)> mayImportInto;
    /// Makes a key ready for the command's wizard or test. Without it, the key is given the cached PIN.
    std::function<bool(tul::IKey& key, Command command)> prepareKey;
    /// The test for a private key, or null for none. Without the hook it is TestPrivateKeyDlg.
    std::function<std::unique_ptr<PrivateKeyTest>(tul::IKey& key)> privateKeyTest;
};

/// The commands on key pairs and certificates, for every family whose containers are ContainerNodes. They work on the
/// tree's selection and answer as tzTreeItemData::OnCommand does, with their reasons in the item data's error text.
class KeyCommands {
public:
    explicit KeyCommands(tzTreeItemData& itemData) : itemData_(itemData) {}

    KeyCommandOptions options;

    /// The command must be one of `options.commands`.
    bool Run(Command command);

    /// Offers each container certificate of the token for registration.
    void RegisterCertificates();
    /// Asks whether to register the certificate for the user, unless it has no private key or is registered already.
    void OfferCertificateRegistration(CertificateNode& certificate, ContainerNode& container);

private:
    /// How far the import of one certificate got.
    enum class Outcome { Done, Declined, Failed };

    bool RegisterCertificate(platform::Scope scope);
    /// The question after an import into the container, as `askAfterEveryImport` says.
    void OfferRegistrationAfterImport(ContainerNode& container, const KeyPair& pair);
    void AddToStore(platform::Scope scope, CertificateNode& certificate, ContainerNode& container);

    bool RequestCertificate();
    bool CreateSelfSignedCertificate();
    bool ImportCertificate(tzToken& token);
    Outcome PlaceCertificate(tzToken& token, const Blob& certificate);
    bool MayReplaceCertificate(const KeyPair& pair);
    bool ReplaceCertificate(const KeyPlace& place, const Blob& certificate, CertificateOrigin origin);

    bool GenerateKeyPair(tzToken& token);
    bool ImportPKCS12AndRegister();
    bool CheckPrivateKey();
    bool CheckSecretKey();
    bool SetDefaultContainer(tzToken& token);
    bool ChangeContainerLabel();

    /// The pair of the selected node, if it has a private key.
    std::optional<KeyPlace> GetSelectedPlace() const;
    /// The node's library key, made ready for the command; null after a failure.
    tul::IKey* PrepareKey(KeyNode& node, Command command);

    ObjectTree& GetTree() const;
    Prompts& GetPrompts() const;

    tzTreeItemData& itemData_;
};

}  // namespace manager
