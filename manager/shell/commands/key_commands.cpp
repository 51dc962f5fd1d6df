/*
 * Carries out the commands on key pairs, secret keys and containers, as the options of the token's
 * family allow. Run makes sure that a token is open and picks the method, which takes its node
 * from the tree's selection and gets a usable key through PrepareKey. Failures go to the item data
 * as error texts, while a cancelled dialog counts as done. After a generation or a PKCS#12 import,
 * CloseTokenReadShort has to come before the new containers are used, because it may close the
 * token that holds them.
 */
#include "manager/shell/commands/key_commands.h"

#include "lib/crypto/secret/block_cipher_key.h"
#include "manager/shell/commands/item_data.h"

namespace manager {

void GiveCachedPin(tzToken& token, tul::IKey& key) {
    // The key would present a PIN that another program has changed again and again, until it is blocked.
    token.RequireCachedPin();
    key.SetParam(tul::KeyParam::Pin, token.GetCachedPin());
}

bool KeyCommands::Run(Command command) {
    // Tested here once for all commands, since the methods below count on an open token.
    tzToken* token = itemData_.GetToken();
    if (!token) return itemData_.Fail(kTokenNotPresent);
    // clang-format off
    switch (command) {
        case Command::RegisterCertificate:           return RegisterCertificate(platform::Scope::User);
        case Command::RegisterCertificateForMachine: return RegisterCertificate(platform::Scope::Machine);
        case Command::RequestCertificate:            return RequestCertificate();
        case Command::CreateSelfSignedCertificate:   return CreateSelfSignedCertificate();
        case Command::CheckPrivateKey:               return CheckPrivateKey();
        case Command::CheckSecretKey:                return CheckSecretKey();
        case Command::SetDefaultContainer:           return SetDefaultContainer(*token);
        case Command::ChangeContainerLabel:          return ChangeContainerLabel();
        case Command::ImportPKCS12:                  return ImportPKCS12AndRegister();
        case Command::GenerateKeyPair:               return GenerateKeyPair(*token);
        case Command::ImportCertificate:             return ImportCertificate(*token);
        default:                                     return false;
    }
    // clang-format on
}

// A fixed pair from the options is generated without a question. Otherwise the user chooses from
// the family's table, and a family with neither does not support the command.
bool KeyCommands::GenerateKeyPair(tzToken& token) {
    std::optional<KeyChoice> choice = options.fixedKeyPair;
    if (!choice) {
        if (!options.keyPairAlgorithms) return itemData_.Fail(kUnsupportedFunction);
        choice = itemData_.GetDialogs().AskKeyPair({options.keyPairAlgorithms()});
        if (!choice) return true;
    }

    // Opened after the choice, because the expected duration depends on the algorithm and its
    // parameter.
    const ProgressWindow progress(GetPrompts(), token.GetProgressSeconds(choice->name, choice->parameter));
    ContainerNode* container = token.GenerateKeyPair(choice->name, choice->parameter);
    if (!container) return itemData_.Fail(token);
    // The pair is on the card; a failure while its nodes were read closes the token, which is read whole next.
    if (itemData_.CloseTokenReadShort({container})) return false;
    // Reached only while the token is still open, so the container's pointer is valid.
    itemData_.AddContainerNode(*container);
    return true;
}

// An import may succeed in part. If one of three pairs fails, the other two are shown and offered
// for registration, and the error text still makes the answer false.
bool KeyCommands::ImportPKCS12AndRegister() {
    const std::vector<ContainerNode*> containers = itemData_.ImportPKCS12();
    // The pairs are on the card; a failure while their nodes were read closes the token, which is read whole next.
    if (itemData_.CloseTokenReadShort(containers)) return false;
    for (ContainerNode* container : containers) itemData_.AddContainerNode(*container);
    // A container shown already may have been given a node by the import, such as the certificate of its ID.
    if (const tzToken* token = itemData_.GetToken()) {
        for (const auto& shown : token->GetContainers()) itemData_.AddContainerChildren(*shown);
    }
    // A loop of its own, so that all the new nodes show before the first question. Each container
    // needs at least one pair, as front() is undefined on an empty list.
    for (ContainerNode* container : containers) OfferRegistrationAfterImport(*container, container->GetPairs().front());
    return itemData_.GetErrorText().empty();
}

// Without askAfterEveryImport, only a pair with a certificate leads to a question, and one that is
// registered already is passed over. With it, the question comes every time; a yes skips the look
// into the store, so an existing entry is replaced, and does nothing for a pair without a
// certificate.
void KeyCommands::OfferRegistrationAfterImport(ContainerNode& container, const KeyPair& pair) {
    if (!options.askAfterEveryImport) {
        if (pair.certificate) OfferCertificateRegistration(*pair.certificate, container);
    } else if (GetPrompts().Confirm("Do you wish to register the certificate? \n") && pair.certificate) {
        AddToStore(platform::Scope::User, *pair.certificate, container);
    }
}

bool KeyCommands::CheckPrivateKey() {
    auto* node = itemData_.GetSelected<KeyNode>(TypeName::PrivateKey);
    tul::IKey* key = node ? PrepareKey(*node, Command::CheckPrivateKey) : nullptr;
    if (!key) return false;
    // The family's test takes the place of the general one. It may give null, in which case no
    // dialog opens and the command still counts as done.
    const std::unique_ptr<PrivateKeyTest> test =
        options.privateKeyTest ? options.privateKeyTest(*key) : std::make_unique<TestPrivateKeyDlg>(*key);
    if (test) itemData_.GetDialogs().TestPrivateKey(*test);
    return true;
}

bool KeyCommands::CheckSecretKey() {
    auto* node = itemData_.GetSelected<KeyNode>(TypeName::SecretKey);
    // A cast from null gives null, so a missing selection, a key that could not be prepared and a
    // key that is no block cipher all end in the test below.
    auto* key = dynamic_cast<tul::IBlockCipherKey*>(node ? PrepareKey(*node, Command::CheckSecretKey) : nullptr);
    if (!key) return false;
    itemData_.GetDialogs().TestSecretKey(*key);
    return true;
}

bool KeyCommands::SetDefaultContainer(tzToken& token) {
    auto* container = itemData_.GetSelected<ContainerNode>(TypeName::Container);
    if (!container) return false;
    const ProgressWindow progress(GetPrompts());
    // The result is kept until the tree is up to date, so that the items are refreshed after a
    // failure too.
    const bool done = container->SetDefault();
    // All containers are refreshed, not only the selected one, because another may have been the
    // default until now.
    for (const auto& each : token.GetContainers()) GetTree().RefreshItem(*each);
    GetTree().SelectItem(*itemData_.GetSlot());
    return done || itemData_.Fail(*container);
}

bool KeyCommands::ChangeContainerLabel() {
    auto* container = itemData_.GetSelected<ContainerNode>(TypeName::Container);
    if (!container) return false;
    const Blob label =
        GetPrompts().AskText({.caption = "Change Container Label", .message = "Please enter a new container label"});
    // An empty label is never written: it counts as a cancel.
    if (label.empty()) return true;

    const ProgressWindow progress(GetPrompts());
    if (!container->ChangeLabel(label)) return itemData_.Fail(*container);
    for (tzObject* child : container->GetChildren()) GetTree().RefreshItem(*child);
    return true;
}

// The selection may be whichever part of a pair PairOf recognises, as long as its direct parent is
// the container. A place is given only with a private key, so callers use that key without a test.
std::optional<KeyPlace> KeyCommands::GetSelectedPlace() const {
    auto* container = dynamic_cast<ContainerNode*>(GetTree().GetSelectedParentObject());
    KeyPair* pair = container ? container->PairOf(*GetTree().GetSelectedObject()) : nullptr;
    if (!pair || !pair->privateKey) return std::nullopt;
    return KeyPlace{container, pair};
}

// Gives the node's own key, which the caller must not delete, or null if it can't be used.
tul::IKey* KeyCommands::PrepareKey(KeyNode& node, Command command) {
    tul::IKey* key = node.GetTokenKey();
    if (!key) {
        itemData_.Fail("The key was not found on the token.");
        return nullptr;
    }
    // The hook replaces the cached PIN altogether: a family that sets it has to see to the key's
    // PIN itself, and its false makes the key unusable for this command.
    if (options.prepareKey) return options.prepareKey(*key, command) ? key : nullptr;
    GiveCachedPin(*node.GetToken(), *key);
    return key;
}

ObjectTree& KeyCommands::GetTree() const {
    return itemData_.GetTree();
}

Prompts& KeyCommands::GetPrompts() const {
    return itemData_.GetPrompts();
}

}  // namespace manager
