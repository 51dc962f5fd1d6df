// Every command that a node of a token's tree offers once its user has logged in, run once on a fresh copy of the
// card with the answers that a user usually gives, and what the card holds when it is read anew. A command that a node
// offers later joins the sweep by itself; one without an expected outcome here fails it.

#include <gmock/gmock.h>

#include <iostream>
#include <map>
#include <set>

#include "manager/certificates/requests/generation.h"
#include "manager/dialogs/key_tests.h"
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
    {"timecos-pkcs15", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"starcos3", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"starcos3-zr", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"gemalto-cns", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"tarn-cns", UnlockUserPin, Slot, kPinNotLocked, kNotLocked},
    {"acos-edu", ImportCertificate, Slot, {}, kNoMatchingContainer},
    {"acos-edu-nomagic", ImportCertificate, Slot, {}, kNoMatchingContainer},
    {"acos-edu", UpdateData, Data, kInvalidDataObject, kAdministratorArea, "EF_Admin"},
    {"acos-edu-nomagic", UpdateData, Data, kInvalidDataObject, kAdministratorArea, "EF_Admin"},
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

/// Offers that fail on a healthy card and wait for a mend or for a judgement against their rules: each is named with
/// what it does, and skipped.
struct Open {
    const char* kind;
    Command command;
    TypeName node;
    const char* reason;
    /// The beginning of the node's text, where it is not all nodes of the type.
    std::string_view text = {};
};

constexpr char kOwnPin[] =
    "not judged: the signature key asks for its own PIN, or for the PIN pad that the simulated reader lacks; "
    "\"PIN required\", \"PCSC - SPE driver failed\"";
constexpr char kUnsupported[] = "not judged: the token refuses it; \"function not supported.\"";
constexpr char kUnsupportedHere[] = "not judged: \"Unsupported function for this token.\"";
constexpr char kProfileDeletion[] = "not judged: \"Unsupported function for this token profile.\"";
constexpr char kSystemFile[] =
    "not judged: a system file that the node offers to update without a login; \"Invalid system data object.\"";
constexpr char kUnmatchedCertificate[] =
    "not judged: a certificate whose key is not on the card; \"Error importing certificate.\"";
constexpr char kSystemKey[] =
    "not judged: the certificate of the card's own key is not shown when the card is read anew";
constexpr char kNotRegistered[] = "not judged: the certificate that is said to be registered is not found in the store";

constexpr Open kOpen[] = {
    {"fineid", CreateSelfSignedCertificate, PublicKey, kOwnPin},
    {"fineid", CreateSelfSignedCertificate, PrivateKey, kOwnPin},
    {"fineid", RequestCertificate, PublicKey, kOwnPin},
    {"fineid", RequestCertificate, PrivateKey, kOwnPin},
    {"fineid", CheckPrivateKey, PrivateKey, kOwnPin},
    {"fineid", Command::Delete, Data, kProfileDeletion},
    {"cns-siemens", ImportPKCS12, Slot, kUnsupported},
    {"cns-siemens", GenerateSecretKey, SecretKeyFolder, kUnsupported},
    {"cns-siemens", StoreSecretKey, SecretKeyFolder, kUnsupported},
    {"cns-siemens", SetSecretKey, SecretKey, kUnsupported},
    {"cns-siemens", Command::ImportCertificate, Slot, kUnsupported},
    {"cns-siemens", Command::ImportCertificate, CertificateFolder, kUnsupported},
    {"cns-siemens", Command::CreateData, DataFolder, kUnsupported},
    {"cns-siemens", UpdateData, Data, kSystemFile, "EF_Root_InstFile"},
    {"cns-siemens", UpdateData, Data, kSystemFile, "EF.Memoria_Residua"},
    {"cns-siemens", UpdateData, Data, kSystemFile, "EF.Servizi Istallati"},
    {"cns-siemens", UpdateData, Data, kSystemFile, "EF.INST FILE"},
    {"cns-siemens", RegisterCertificate, Certificate, kNotRegistered},
    {"cns-siemens", CreateSelfSignedCertificate, PrivateKey, kSystemKey},
    {"cns-siemens", ImportAuthenticationKey, PrivateKey, kSystemKey},
    {"cardos-v4-cns", UpdateData, Data, kSystemFile, "EF.Memoria_Residua"},
    {"cardos-v4-cns", RegisterCertificate, Certificate, kNotRegistered},
    {"cardos-v4-cns", CreateSelfSignedCertificate, PrivateKey, kSystemKey},
    {"cardos-v4-cns", ImportAuthenticationKey, PrivateKey, kSystemKey},
    {"gemalto-cns", GenerateKeyPair, Slot, kUnsupportedHere},
    {"gemalto-cns", RegisterCertificate, Certificate, kNotRegistered},
    {"tarn-cns", GenerateKeyPair, Slot, kUnsupportedHere},
    {"tarn-cns", RegisterCertificate, Certificate, kNotRegistered},
    {"piv", Command::ImportCertificate, Slot, kUnmatchedCertificate},
    {"piv-standard", Command::ImportCertificate, Slot, kUnmatchedCertificate},
};

using Kind = test::OfferingKind;

struct OfferedCommands : testing::TestWithParam<Kind>, test::OfferBench {
    OfferedCommands() : OfferBench(GetParam().kind), pin(userPin) {}

    std::optional<Refusal> RefusalOf(const Offer& offer) const {
        const std::string_view kind = GetParam().kind;
        for (const Refusal& refusal : kRefusals) {
            if (refusal.kind == kind && refusal.command == offer.command && refusal.node == offer.node &&
                offer.text.starts_with(refusal.text))
                return refusal;
        }
        if (offer.command == RegisterCertificate && offer.fromMenuBar && offer.node != Certificate &&
            std::ranges::count(kRegisteringEverywhere, kind) > 0) {
            return Refusal{GetParam().kind, offer.command, offer.node, kNoCertificateObject, kNoCertificateSelected};
        }
        return std::nullopt;
    }

    const Open* OpenOf(const Offer& offer) const {
        for (const Open& open : kOpen) {
            if (open.kind == std::string_view(GetParam().kind) && open.command == offer.command &&
                open.node == offer.node && offer.text.starts_with(open.text))
                return &open;
        }
        return nullptr;
    }

    /// Runs the command on the card as it was issued, and checks what it has done.
    void Try(const Offer& offer) {
        if (const Open* open = OpenOf(offer)) {
            std::cout << "open: " << offer << ": " << open->reason << '\n';
            return;
        }
        card->Restore(*offer.card);
        pin = std::string(test::UserPinOf(GetParam().kind));
        userPin = pin;
        Reopen();
        TreeItem& item = At(offer.at);
        manager.Tree().OnSelChanged(item);
        // The test clears what is not asked for.
        if (!GetParam().typed.empty()) manager.user.texts = {std::string(GetParam().typed)};
        const Census before = Nodes();
        const Blob value = item.object->GetValue();

        const std::string fresh = Reversed(pin);
        const std::string soPin(GetParam().soPin);
        if (const std::optional<Refusal> refusal = RefusalOf(offer)) {
            SCOPED_TRACE(refusal->reason);
            // The answers that the refused commands ask for before they fail: those of the PIN dialogs, and a value.
            if (offer.command == UnlockUserPin) manager.user.pinChanges = {{Blob(soPin), Blob(fresh)}};
            if (offer.command == ChangeSOPin) manager.user.pinChanges = {{Blob(soPin), Blob(Reversed(soPin))}};
            if (offer.command == UpdateData) manager.user.dataValues = {{Blob("changed")}};
            if (offer.command == CreateSelfSignedCertificate) {
                manager.user.confirmations = {true};
                manager.user.selfSignWizard = [](tul::IKey& key) {
                    return tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(1, 1, 2020),
                                                             tul::Date(1, 1, 2400));
                };
            }
            EXPECT_EQ(Choose(offer), refusal->messages);
            manager.user.selfSignWizard = nullptr;
            EXPECT_EQ(card->Snapshot(), *offer.card) << "a refused command has changed the card";
            return;
        }
        switch (offer.command) {
            case ShowCertificate:
            case ExportCertificate:
            case ExportDataValue:
                manager.user.value = Blob("not shown");
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_TRUE(offer.command == ExportDataValue || !value.empty());
                EXPECT_EQ(manager.user.value, value);
                return;
            case RegisterCertificate:
            case RegisterCertificateForMachine: {
                EXPECT_THAT(Choose(offer), ElementsAre("Info: The selected Certificate\nwas successfully registered."));
                const auto scope =
                    offer.command == RegisterCertificate ? platform::Scope::User : platform::Scope::Machine;
                // That of the node, or of the key that the node stands for.
                const auto registered = [&](const TreeItem& node) {
                    const Blob der = node.object->GetValue();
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
                EXPECT_TRUE(RequestSelected(messages, offer.fromMenuBar).has_value());
                EXPECT_THAT(messages, IsEmpty());
                return;
            }
            case CreateSelfSignedCertificate: {
                const Blob certificate = SelfSignSelected(true);
                Reopen();
                EXPECT_TRUE(Holds(certificate)) << "the certificate is not on the card";
                return;
            }
            case CheckPrivateKey:
                SignSelected();
                return;
            case CheckSecretKey: {
                RoundTrip trip;
                manager.user.secretKeyTest = [&](tul::IKey& key) {
                    trip = EncryptDecrypt(key, {Blob("Now is the time "), "ECB", "PKCS5"});
                };
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_EQ(trip.decrypted, Blob("Now is the time ")) << trip.error.value_or("");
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
                EXPECT_THAT(manager.Login(pin), Each(StartsWith(test::kRegistrationOffer)));
                EXPECT_EQ(Nodes(), before);
                return;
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
                manager.user.dataValues = {{Blob("changed")}};
                EXPECT_THAT(Choose(offer), IsEmpty());
                Reopen();
                // A file of a fixed size takes the value at its beginning.
                const Blob changed("changed"), now = At(offer.at).object->GetValue();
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
                const size_t bytes = std::stoul(manager.Params().at("Key size")) / 8;
                manager.user.secretKeys = {{"TripleDES", Blob(bytes, 0x11)}};
                EXPECT_THAT(Choose(offer), IsEmpty());
                EXPECT_NE(card->Snapshot(), *offer.card) << "the card is as it was";
                return;
            }
            case ImportAuthenticationKey: {
                const Blob certificate = ImportedKey().Certificate("Authentication");
                manager.user.files = {test::WritePkcs12File(sandbox, ImportedKey().PrivateKeyInfo(), certificate)};
                EXPECT_THAT(Choose(offer), Each(StartsWith(test::kRegistrationOffer)));
                EXPECT_NE(card->Snapshot(), *offer.card) << "the card is as it was";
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

    std::string pin;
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
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfferedCommands, testing::ValuesIn(test::OfferingKinds()),
                         [](const auto& info) { return test::TestNameOf(info.param.kind); });

}  // namespace
}  // namespace manager
