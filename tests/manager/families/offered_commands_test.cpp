// Every command that a node of a token's tree offers once its user has logged in, run once on a fresh copy of the
// card with the answers that a user usually gives, and what the card holds when it is read anew. A command that a node
// offers later joins the sweep by itself; one without an expected outcome here fails it.

#include <gmock/gmock.h>

#include <map>
#include <ostream>
#include <set>

#include "lib/cards/token/token_key.h"
#include "lib/core/x509_registries.h"
#include "manager/certificates/requests/generation.h"
#include "manager/dialogs/key_tests.h"
#include "manager/shell/nodes/key.h"
#include "platform/certificate_store.h"
#include "tests/manager/families/offers.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using enum Command;
using enum TypeName;
using test::Census;
using test::ForeignKey;
using test::ImportedKey;
using test::Messages;
using test::Offer;
using test::Reversed;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using tul::Blob;

/// The nodes with a login of their own, on a token that has none for all of it.
constexpr std::string_view kOwnLoginPrefix = "Container ";

/// The files of a fixed size that are shorter than the value that a user usually types, which they refuse whole, each
/// with a value that fits.
constexpr std::pair<std::string_view, std::string_view> kShortFiles[] = {{"EF.Memoria_Residua", "ch"}};

/// What a user types into the data update of the node.
Blob ValueFor(const test::Offer& offer) {
    for (const auto& [file, typed] : kShortFiles) {
        if (offer.text.starts_with(file)) return Blob(typed);
    }
    return Blob("changed");
}

/// A command that a family's token refuses on a healthy card as its rules say: what it shows, and why. The card is
/// as it was.
struct Refusal {
    const char* kind;
    Command command;
    TypeName node;
    Messages messages;
    const char* reason;
    /// The beginning of the node's text, where the refusal is not for all nodes of the type.
    std::string_view text = {};
};

constexpr char kNoCertificateSelected[] =
    "the token enables Register Certificate on every node while logged in; the menu bar's entry, chosen where no "
    "certificate is selected, finds none";
constexpr char kNoSoPin[] =
    "the card keeps no SO PIN that its token knows, and the manager offers the PIN commands on every token";
constexpr char kNotLocked[] = "the token unblocks only a user PIN that is blocked";
constexpr char kRetiredKeyCertificate[] =
    "the PIV nodes offer the self-signing on every key, and the token writes no certificate for a retired one";
constexpr char kNoSecretKeys[] =
    "the manager offers the secret-key commands on every PKCS#15 token, and the ABACOS token stores none";

constexpr char kNoDeletion[] =
    "the FINEID token refuses every deletion of a node's object, the card's keys and the objects beside them alike";
constexpr char kReadOnlyProfile[] =
    "the Siemens layout is read-only: its token refuses every write of keys, certificates and objects before any "
    "command, and the CNS nodes offer them as on the card with the vendor application";

constexpr char kOwnSecureMessagingKeys[] =
    "the Siemens card keeps its keys of secure messaging to itself and refuses fresh ones, which each write of a "
    "file under secure messaging and each new value of such a key puts first; the nodes offer them as the CNS card's";

constexpr char kIssuedKeys[] =
    "the TrustSign token writes no certificate: the card's keys and certificates are the issuer's, and its nodes "
    "offer the commands of the generic containers";
constexpr char kNoKeyForCertificate[] =
    "the PIV card keeps a certificate only in the slot of its own key, and the sweep's certificate matches none of "
    "the card's keys";

constexpr char kAdministratorArea[] =
    "the card writes the EDU area EF_Admin only after its access code, which the token gives for its certificate "
    "store and not for an area; the card's refusal is the node's \"Invalid data object.\"";

constexpr char kNoMatchingContainer[] =
    "the card keeps a certificate only beside its own key, and the sweep's certificate matches none of the card's "
    "keys: "
    "the import ends without a word";

const Messages kNoCertificateObject = {"Error: No certificate object."};
const Messages kSoPinNotFound = {"Error: so pin not found"};
const Messages kPinNotLocked = {"Error: User PIN is not locked"};
const Messages kInvalidDataObject = {"Error: Invalid data object."};
const Messages kSecretKeysNotSupported = {"Error: secret keys are not supported on this token"};
const Messages kUnsupportedForProfile = {"Error: Unsupported function for this token profile."};
const Messages kFunctionNotSupported = {"Error: function not supported."};
const Messages kInvalidSystemData = {"Error: Invalid system data object."};
const Messages kKeyObjectRefused = {"Error: PUT DATA OCI"};
const Messages kErrorImportingCertificate = {"Error: Error importing certificate."};

const Refusal kRefusals[] = {
    {"abacos", GenerateSecretKey, SecretKeyFolder, kSecretKeysNotSupported, kNoSecretKeys},
    {"abacos", StoreSecretKey, SecretKeyFolder, kSecretKeysNotSupported, kNoSecretKeys},
    {"etrust", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"etrust", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"sigg", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"sigg", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"micardo-ec", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"micardo-ec", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-old", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-old", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-pks", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-pks", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-2000", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-2000", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-e4", ChangeSOPin, Slot, kSoPinNotFound, kNoSoPin},
    {"netkey-e4", UnlockUserPin, Slot, kSoPinNotFound, kNoSoPin},
    {"timecos-pkcs15", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"starcos3", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"starcos3-zr", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"gemalto-cns", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"tarn-cns", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"acos-edu", ImportCertificate, Slot, {}, kNoMatchingContainer},
    {"acos-edu-nomagic", ImportCertificate, Slot, {}, kNoMatchingContainer},
    {"acos-edu", UpdateData, Data, kInvalidDataObject, kAdministratorArea, "EF_Admin"},
    {"acos-edu-nomagic", UpdateData, Data, kInvalidDataObject, kAdministratorArea, "EF_Admin"},
    {"fineid", Command::Delete, Data, kUnsupportedForProfile, kNoDeletion},
    {"cns-siemens", ImportPKCS12, Slot, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", GenerateSecretKey, SecretKeyFolder, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", StoreSecretKey, SecretKeyFolder, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", Command::ImportCertificate, Slot, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", Command::ImportCertificate, CertificateFolder, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", Command::CreateData, DataFolder, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", ImportAuthenticationKey, PrivateKey, kFunctionNotSupported, kReadOnlyProfile},
    {"cns-siemens", UpdateData, Data, kInvalidSystemData, kOwnSecureMessagingKeys, "EF_Root_InstFile"},
    {"cns-siemens", UpdateData, Data, kInvalidSystemData, kOwnSecureMessagingKeys, "EF.Memoria_Residua"},
    {"cns-siemens", UpdateData, Data, kInvalidSystemData, kOwnSecureMessagingKeys, "EF.Servizi Istallati"},
    {"cns-siemens", UpdateData, Data, kInvalidSystemData, kOwnSecureMessagingKeys, "EF.INST FILE"},
    {"cns-siemens", SetSecretKey, SecretKey, kKeyObjectRefused, kOwnSecureMessagingKeys, "BSO_SM_Root_K"},
    {"acos-trustsign", CreateSelfSignedCertificate, PrivateKey, kUnsupportedForProfile, kIssuedKeys},
    {"piv", Command::ImportCertificate, Slot, kErrorImportingCertificate, kNoKeyForCertificate},
    {"piv-standard", Command::ImportCertificate, Slot, kErrorImportingCertificate, kNoKeyForCertificate},
    {"piv-standard",
     CreateSelfSignedCertificate,
     PrivateKey,
     {"Confirm: The private key has already one certificate.\nDo you wish to replace it?",
      "Error: Error writing the certificate\nbad key."},
     kRetiredKeyCertificate,
     "Retired"},
};

/// The kinds whose token enables Register Certificate on every node.
constexpr const char* kRegisteringEverywhere[] = {"piv", "piv-standard", "raak", "acos-edu", "acos-edu-nomagic"};

using Kind = test::OfferingKind;

struct OfferedCommands : testing::TestWithParam<Kind>, test::OfferBench {
    OfferedCommands() : OfferBench(GetParam().kind), pin(userPin) {}

    /// As its user logs in: to the token, or to the node that has a login of its own.
    Messages LogIn() {
        if (loginAt.empty()) return manager.Login(pin);
        manager.Select(loginAt);
        manager.user.pins = {pin};
        return manager.RunFromContextMenu(Login);
    }
    /// Where a user logs in before the command: where a node has its own login, that of the node that the command is
    /// for (unless the command is that login).
    std::string LoginFor(const Offer& offer) const {
        const std::string_view own = GetParam().loginAt;
        if (own.empty() || offer.at.empty() || offer.command == Login) return std::string(own);
        const std::string& top = offer.at.front().first;
        return top.starts_with(kOwnLoginPrefix) ? top : std::string(own);
    }
    void Reopen() {
        manager.Select(test::SimulatedReader::kName);
        EXPECT_THAT(manager.Run(OpenToken), IsEmpty());
        EXPECT_THAT(LogIn(), Each(StartsWith(test::kRegistrationOffer)));
    }

    std::optional<Refusal> RefusalOf(const Offer& offer) {
        const std::string_view kind = GetParam().kind;
        for (const Refusal& refusal : kRefusals) {
            if (refusal.kind == kind && refusal.command == offer.command && refusal.node == offer.node &&
                offer.text.starts_with(refusal.text)) {
                met.insert(&refusal);
                return refusal;
            }
        }
        if (offer.command == RegisterCertificate && offer.fromMenuBar && offer.node != Certificate &&
            std::ranges::count(kRegisteringEverywhere, kind) > 0) {
            return Refusal{GetParam().kind, offer.command, offer.node, kNoCertificateObject, kNoCertificateSelected};
        }
        return std::nullopt;
    }

    /// Runs the command on the card as it was issued, and checks what it has done.
    void Try(const Offer& offer) {
        card->Restore(*offer.card);
        pin = std::string(test::UserPinOf(GetParam().kind));
        userPin = pin;
        loginAt = LoginFor(offer);
        Reopen();
        TreeItem& item = At(offer.at);
        manager.Tree().OnSelChanged(item);
        // The test clears what is not asked for.
        if (!GetParam().typed.empty()) manager.user.texts = {std::string(GetParam().typed)};
        const Census before = Nodes();
        const Blob value = item.object->GetValue();

        const std::string fresh = Reversed(pin);
        const std::string soPin(GetParam().soPin);
        // Asked for only by a key that has it.
        const Blob keyPin = GetParam().keyPin ? GetParam().keyPin() : Blob();
        if (const std::optional<Refusal> refusal = RefusalOf(offer)) {
            SCOPED_TRACE(refusal->reason);
            // The answers that the refused commands ask for before they fail: those of the PIN dialogs, and a value.
            if (offer.command == UnlockUserPin) manager.user.pinChanges = {{Blob(soPin), Blob(fresh)}};
            if (offer.command == ChangeSOPin) manager.user.pinChanges = {{Blob(soPin), Blob(Reversed(soPin))}};
            if (offer.command == UpdateData) manager.user.dataValues = {{Blob("changed")}};
            if (offer.command == SetSecretKey) {
                const size_t bytes = std::stoul(manager.Params().at("Key size")) / 8;
                manager.user.secretKeys = {{"TripleDES", Blob(bytes, 0x11)}};
            }
            if (offer.command == ImportPKCS12 || offer.command == ImportAuthenticationKey) {
                manager.user.files = {test::WritePkcs12File(sandbox, ImportedKey().PrivateKeyInfo(),
                                                            ImportedKey().Certificate("Imported"))};
            }
            if (offer.command == Command::ImportCertificate) {
                manager.user.files = {sandbox.Write("import.cer", tul::AsText(ForeignKey().Certificate("Lone")))};
            }
            if (offer.command == Command::CreateData) {
                manager.user.newData = {{Blob("Swept"), Blob("tests"), Blob("made by the sweep"), false}};
            }
            if (offer.command == CreateSelfSignedCertificate) {
                manager.user.confirmations = {true};
                manager.user.selfSignWizard = [](tul::IKey& key) {
                    return tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(1, 1, 2020),
                                                             tul::Date(1, 1, 2400));
                };
            }
            EXPECT_EQ(Choose(offer), refusal->messages);
            manager.user.selfSignWizard = nullptr;
            manager.user.confirmations.clear();
            EXPECT_EQ(card->Snapshot(), *offer.card) << "a refused command has changed the card";
            return;
        }
        switch (offer.command) {
            case ShowCertificate:
            case ExportCertificate:
            case ExportDataValue:
                manager.user.value = Blob("not shown");
                manager.user.valueWindow.clear();
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_TRUE(offer.command == ExportDataValue || !value.empty());
                EXPECT_EQ(manager.user.value, value);
                EXPECT_EQ(manager.user.valueWindow, offer.command == ShowCertificate     ? "certificate viewer"
                                                    : offer.command == ExportCertificate ? "certificate export"
                                                                                         : "data export");
                return;
            case RegisterCertificate:
            case RegisterCertificateForMachine: {
                EXPECT_THAT(Choose(offer), ElementsAre("Info: The selected Certificate\nwas successfully registered."));
                const auto scope =
                    offer.command == RegisterCertificate ? platform::Scope::User : platform::Scope::Machine;
                // That of the node, or of the key that the node stands for. A card may keep it in a file of a fixed
                // size, whose zeros after it are no part of it.
                const auto registered = [&](const TreeItem& node) {
                    const Blob der = test::LeadingCertificate(node.object->GetValue());
                    return !der.empty() && platform::CertificateStore::Get().Find(scope, der).has_value();
                };
                const TreeItem& chosen = At(offer.at);
                bool found = registered(chosen);
                for (const auto& child : chosen.children) found = found || registered(*child);
                if (chosen.parent) {
                    for (const auto& sibling : chosen.parent->children) found = found || registered(*sibling);
                }
                EXPECT_TRUE(found) << "no certificate is registered";
                return;
            }
            case RequestCertificate: {
                Messages messages;
                if (!keyPin.empty()) manager.user.pins = {tul::blob2string(keyPin)};
                EXPECT_TRUE(RequestSelected(messages, offer.fromMenuBar).has_value());
                EXPECT_THAT(messages, IsEmpty());
                manager.user.pins.clear();
                return;
            }
            case CreateSelfSignedCertificate: {
                if (!keyPin.empty()) manager.user.pins = {tul::blob2string(keyPin)};
                const Blob certificate = SelfSignSelected(true);
                manager.user.pins.clear();
                Reopen();
                EXPECT_TRUE(Holds(certificate)) << "the certificate is not on the card";
                return;
            }
            case CheckPrivateKey: {
                const Blob signature = SignSelected(keyPin);
                EXPECT_TRUE(VerifiedByItsPublicKey(Blob("text"), signature, At(offer.at)));
                return;
            }
            case CheckSecretKey: {
                const Blob plain("Now is the time ");
                RoundTrip trip;
                manager.user.secretKeyTest = [&](tul::IKey& key) {
                    trip = EncryptDecrypt(key, {plain, "ECB", "PKCS5"});
                };
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_EQ(trip.decrypted, plain) << trip.error.value_or("");
                // The padding adds a block to a text of whole blocks, and the ciphertext does not begin with the text.
                EXPECT_GT(trip.ciphertext.size(), plain.size());
                EXPECT_NE(trip.ciphertext.slice(0, std::min(plain.size(), trip.ciphertext.size())), plain)
                    << "the key enciphers nothing";
                manager.user.secretKeyTest = nullptr;
                return;
            }
            case SetDefaultContainer:
                EXPECT_THAT(Choose(offer), IsEmpty());
                Reopen();
                EXPECT_TRUE(Nodes().contains({offer.node, offer.text, true}));
                return;
            case ChangeContainerLabel:
                manager.user.texts = {"Renamed"};
                EXPECT_THAT(Choose(offer), IsEmpty());
                Reopen();
                EXPECT_TRUE(std::ranges::any_of(
                    Nodes(), [](const auto& node) { return std::get<1>(node).find("Renamed") != std::string::npos; }));
                return;
            case Command::Delete: {
                manager.user.confirmations = {true};
                const Messages messages = Choose(offer);
                ASSERT_FALSE(messages.empty());
                EXPECT_THAT(messages.front(), StartsWith("Confirm: "));
                EXPECT_THAT(Messages(messages.begin() + 1, messages.end()), IsEmpty());
                Reopen();
                const auto shown = [&](const Census& nodes) {
                    return std::ranges::count_if(nodes, [&](const auto& node) {
                        return std::get<0>(node) == offer.node && std::get<1>(node) == offer.text;
                    });
                };
                EXPECT_EQ(shown(Nodes()), shown(before) - 1) << "the object is still on the card";
                return;
            }
            case OpenToken:
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_EQ(CountOf(PrivateKey) + CountOf(SecretKey), 0u) << "read anew, the token is logged out";
                EXPECT_THAT(LogIn(), Each(StartsWith(test::kRegistrationOffer)));
                EXPECT_EQ(Nodes(), before);
                return;
            case Login: {
                manager.user.pins = {pin};
                EXPECT_THAT(Choose(offer), Each(StartsWith(test::kRegistrationOffer)));
                const auto& below = At(offer.at).children;
                EXPECT_TRUE(std::ranges::any_of(below, [](const auto& child) {
                    return child->object && child->object->GetTypeName() == PrivateKey;
                })) << "the node's private key is not shown";
                return;
            }
            case Logout:
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_EQ(CountOf(PrivateKey) + CountOf(SecretKey), 0u);
                return;
            case ImportPKCS12: {
                const Blob certificate = ImportedKey().Certificate("Imported");
                manager.user.files = {test::WritePkcs12File(sandbox, ImportedKey().PrivateKeyInfo(), certificate)};
                EXPECT_THAT(Choose(offer), Each(StartsWith(test::kRegistrationOffer)));
                Reopen();
                EXPECT_EQ(CountOf(Container), std::ranges::count_if(before, [](const auto& node) {
                                                  return std::get<0>(node) == Container;
                                              }) + 1);
                EXPECT_TRUE(Holds(certificate)) << "the certificate is not on the card";
                return;
            }
            case GenerateKeyPair:
            case GenerateSecretKey:
            case StoreSecretKey: {
                const TypeName made = offer.command == GenerateKeyPair ? Container : SecretKey;
                const size_t earlier = CountOf(made);
                // A card with a key in each of its places offers to replace the one that the choice names.
                manager.user.confirmations = {true};
                const Messages messages = Choose(offer);
                const bool replaced = manager.user.confirmations.empty();
                manager.user.confirmations.clear();
                if (replaced) {
                    EXPECT_THAT(messages, ElementsAre(StartsWith("Confirm: Container with the same label")));
                } else {
                    EXPECT_THAT(messages, IsEmpty());
                }
                Reopen();
                EXPECT_EQ(CountOf(made), replaced ? earlier : earlier + 1) << "no new key on the card";
                EXPECT_NE(card->Snapshot(), *offer.card) << "the card is as it was";
                return;
            }
            case DeleteAll:
                manager.user.confirmations = {true};
                EXPECT_THAT(Choose(offer), ElementsAre(StartsWith("Confirm: ")));
                Reopen();
                EXPECT_EQ(CountOf(Container) + CountOf(Certificate), 0u);
                return;
            case Command::ImportCertificate: {
                const Blob certificate = ForeignKey().Certificate("Lone");
                manager.user.files = {sandbox.Write("import.cer", tul::AsText(certificate))};
                EXPECT_THAT(Choose(offer), Each(StartsWith(test::kRegistrationOffer)));
                Reopen();
                EXPECT_TRUE(Holds(certificate)) << "the certificate is not on the card";
                return;
            }
            case Command::CreateData:
                manager.user.newData = {{Blob("Swept"), Blob("tests"), Blob("made by the sweep"), false}};
                EXPECT_THAT(Choose(offer), IsEmpty());
                Reopen();
                EXPECT_TRUE(Holds(Blob("made by the sweep")));
                return;
            case UpdateData: {
                const Blob changed = ValueFor(offer);
                manager.user.dataValues = {{changed}};
                EXPECT_THAT(Choose(offer), IsEmpty());
                Reopen();
                // A file of a fixed size takes the value at its beginning.
                const Blob now = At(offer.at).object->GetValue();
                EXPECT_EQ(Blob(now.begin(), now.begin() + std::min(now.size(), changed.size())), changed);
                EXPECT_TRUE(now.size() == changed.size() || now.size() == value.size()) << "the value is cut";
                return;
            }
            case ChangeUserPin:
                manager.user.pinChanges = {{Blob(pin), Blob(fresh)}};
                if (Choose(offer) != Messages{"Info: The PIN has been changed successfully."}) {
                    return ADD_FAILURE() << "the PIN is not changed";
                }
                pin = fresh;
                userPin = pin;
                Reopen();
                return;
            case UnlockUserPin:
                manager.user.pinChanges = {{Blob(soPin), Blob(fresh)}};
                if (Choose(offer) != Messages{"Info: The PIN has been unlocked successfully."}) {
                    return ADD_FAILURE() << "the PIN is not unlocked";
                }
                pin = fresh;
                userPin = pin;
                Reopen();
                return;
            case ChangeSOPin: {
                const Messages changed = {std::string(GetParam().soPinChanged)};
                manager.user.pinChanges = {{Blob(soPin), Blob(Reversed(soPin))}};
                EXPECT_EQ(Choose(offer), changed);
                // The new SO PIN is the one in force: it changes back, and the old one no longer does.
                Reopen();
                manager.user.pinChanges = {{Blob(soPin), Blob(soPin)}};
                EXPECT_NE(manager.Run(ChangeSOPin), changed) << "the old SO PIN still serves";
                manager.user.pinChanges = {{Blob(Reversed(soPin)), Blob(soPin)}};
                EXPECT_EQ(manager.Run(ChangeSOPin), changed) << "the new SO PIN does not serve";
                return;
            }
            case SetSecretKey: {
                const Blob key(std::stoul(manager.Params().at("Key size")) / 8, 0x11);
                ASSERT_TRUE(std::ranges::search(*offer.card, key).empty()) << "the card holds the value already";
                manager.user.secretKeys = {{"TripleDES", key}};
                EXPECT_THAT(Choose(offer), IsEmpty());
                // The key is for the card alone: none reads it back, but the chip holds it.
                const sim::Bytes now = card->Snapshot();
                EXPECT_FALSE(std::ranges::search(now, key).empty()) << "the card does not hold the new value";
                return;
            }
            case ImportAuthenticationKey: {
                const Blob certificate = ImportedKey().Certificate("Authentication");
                manager.user.files = {test::WritePkcs12File(sandbox, ImportedKey().PrivateKeyInfo(), certificate)};
                EXPECT_THAT(Choose(offer), ElementsAre(StartsWith(test::kRegistrationOffer),
                                                       "Info: The Key Pair was successfully imported."));
                Reopen();
                EXPECT_TRUE(Holds(certificate)) << "the certificate is not on the card";
                return;
            }
            case CspInfo:
            case Pkcs11Info:
                EXPECT_THAT(Choose(offer), IsEmpty());
                return;
            default:
                ADD_FAILURE() << "no outcome is expected of " << offer;
        }
    }

    /// Whether OpenSSL verifies the signature with the public key that the token gives for the node's key, and with
    /// each certificate beside the node: of the text's SHA-1, as the check's first hash signs, in either form of ECDSA,
    /// or of the text itself where the key has no hash. A key whose public half the token does not give fails, and so
    /// does a certificate of another key.
    static testing::AssertionResult VerifiedByItsPublicKey(const Blob& text, const Blob& signature,
                                                           const TreeItem& keyNode) {
        const auto verifies = [&](const test::OpenSslKey& key) {
            return key.Verifies("SHA1", text, signature) ||
                   key.Verifies("SHA1", text, test::DerOfPlainSignature(signature)) ||
                   key.Verifies(nullptr, text, signature);
        };
        auto* node = dynamic_cast<KeyNode*>(keyNode.object);
        const auto* key = node ? dynamic_cast<const tul::ITokenKey*>(node->GetTokenKey()) : nullptr;
        const tul::IKey* publicKey = key ? key->GetPublicKey() : nullptr;
        if (!publicKey) return testing::AssertionFailure() << "the token gives no public key for the node's key";
        if (!verifies(test::OpenSslKey::FromPublicKeyInfo(tul::X509KeyReg::GetX509KeyInfo(*publicKey)))) {
            return testing::AssertionFailure() << "OpenSSL refuses the signature with the key's public key";
        }
        if (!keyNode.parent) return testing::AssertionFailure() << "the key's node is the tree's root";
        for (const auto& sibling : keyNode.parent->children) {
            if (!sibling->object || sibling->object->GetTypeName() != Certificate) continue;
            if (!verifies(test::OpenSslKey::FromCertificate(test::LeadingCertificate(sibling->object->GetValue())))) {
                return testing::AssertionFailure() << "OpenSSL refuses the signature with " << sibling->text;
            }
        }
        return testing::AssertionSuccess();
    }

    std::string pin;
    std::string loginAt{GetParam().loginAt};
    /// The rows of the refusals that an offer has met.
    std::set<const Refusal*> met;
};

/// Those that add an object, whose node may offer commands that no node of the card as issued offers.
bool Adds(Command command) {
    return command == GenerateKeyPair || command == ImportPKCS12 || command == GenerateSecretKey ||
           command == StoreSecretKey || command == Command::ImportCertificate || command == Command::CreateData;
}

TEST_P(OfferedCommands, DoWhatTheySayOnAFreshCopyOfTheCard) {
    Reopen();
    // The first reading may set up a card as it comes: a fresh ACOS EDU card opens its store with its access code,
    // which lets the token read an area that it reads no more once the card is reset. The commands are those of the
    // card as each run reads it: set up, and anew in the reader.
    card->Restore(card->Snapshot());
    Reopen();
    std::vector<Offer> offers = Offers(std::make_shared<const sim::Bytes>(card->Snapshot()));
    EXPECT_FALSE(offers.empty());
    std::set<TypeName> types;
    for (const Offer& offer : offers) types.insert(offer.node);
    for (size_t i = 0; i < offers.size(); ++i) {
        const Offer offer = offers[i];
        SCOPED_TRACE(testing::PrintToString(offer));
        const bool failedBefore = HasFailure();
        Try(offer);
        manager.user.texts.clear();
        if (!Adds(offer.command) || HasFailure() != failedBefore) continue;
        // The commands of a node of a new type run on the card as the command has left it.
        for (Offer later : Offers(std::make_shared<const sim::Bytes>(card->Snapshot()))) {
            if (!types.contains(later.node)) offers.push_back(later);
        }
        for (size_t j = 0; j < offers.size(); ++j) types.insert(offers[j].node);
    }
    // A refusal that no command meets any more has been mended or is no longer offered: its row goes.
    for (const Refusal& refusal : kRefusals) {
        if (refusal.kind == std::string_view(GetParam().kind)) {
            EXPECT_TRUE(met.contains(&refusal)) << "no offer meets the refusal of command "
                                                << static_cast<int>(refusal.command) << ": " << refusal.reason;
        }
    }
}

/// The kinds of the other sweeps, and the TrustSign card, whose user logs in to one container at a time.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds = test::OfferingKinds();
    kinds.push_back({.kind = "acos-trustsign", .loginAt = "Container DF_SIG"});
    kinds.push_back({.kind = "acos-trustsign", .loginAt = "Container DF_DEC"});
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfferedCommands, testing::ValuesIn(Kinds()), [](const auto& info) {
    std::string name = test::TestNameOf(info.param.kind) + std::string(info.param.loginAt);
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
});

}  // namespace
}  // namespace manager
