// Every write that a node of a token's tree offers once its user has logged in, with the card refusing each of its
// commands in turn: the manager shows an error or the write is whole, its tree agrees with the card read anew, nothing
// that was there has gone without an error, and the PIN that the card holds logs in.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lib/cards/token/token_key.h"
#include "lib/core/x509_registries.h"
#include "lib/os/acos/acos_os.h"
#include "manager/certificates/requests/generation.h"
#include "manager/dialogs/profile_form.h"
#include "manager/shell/nodes/key.h"
#include "sim/acos/issued_cards.h"
#include "sim/tcos/tcos_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/manager/families/offers.h"
#include "tests/manager/families/zr/sensor.h"
#include "tests/support/openssl.h"
#include "tests/support/pin_places.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using enum TypeName;
using test::Census;
using test::Messages;
using test::Offer;
using testing::IsEmpty;
using tul::Blob;

/// The commands that write to the card.
constexpr Command kWrites[] = {
    Command::GenerateKeyPair,
    Command::ImportPKCS12,
    Command::ImportCertificate,
    Command::CreateData,
    Command::EnrollTemplate,
    Command::UpdateData,
    Command::Delete,
    Command::DeleteAll,
    Command::ChangeUserPin,
    Command::UnlockUserPin,
    Command::ChangeSOPin,
    Command::GenerateSecretKey,
    Command::StoreSecretKey,
    Command::SetSecretKey,
    Command::ImportAuthenticationKey,
    Command::GenerateAuthenticationKey,
    Command::CreateSelfSignedCertificate,
    Command::SetDefaultContainer,
    Command::ChangeContainerLabel,
};

/// Writes that a node enables, and that no menu offers: the sweep chooses them by their id, with the first node of the
/// type given selected, as the manager's own command handler takes them. The token deletes everything; a zr data
/// folder takes the template that the biometric device reads.
constexpr std::pair<Command, TypeName> kWithoutMenuEntry[] = {{Command::DeleteAll, Slot},
                                                              {Command::EnrollTemplate, DataFolder}};

/// Writes whose tree, on a card that fails nothing, shows other than the card read anew. A renamed PKCS#15 container
/// shows its new label, while a reading names it by its key's iD or its certificate, as it always has. Every other
/// write must show what the card holds.
const std::map<Command, std::set<std::string_view>> kShownOtherThanRead = {
    {Command::ChangeContainerLabel,
     {"abacos", "cardos-v4-hipath", "feitian", "feitian-pkcs15", "ias", "java-aet", "java-aet-records", "pkcs15",
      "plusid-pkcs15", "starcos2-aet", "starcos3", "starcos3-aet", "timecos-pkcs15"}},
};

bool Lists(const std::map<Command, std::set<std::string_view>>& list, std::string_view kind, Command command) {
    const auto entry = list.find(command);
    return entry != list.end() && entry->second.contains(kind);
}

/// The kinds whose writes the card also fails with 6581 at each command. A failing memory takes the same way through
/// the library and the manager as a card error that gives no reason: both are the card's own failures
/// (`sw::IsCardFailure`), neither names anything as absent, and the simulated card acts on neither. Only ABACOS gives
/// 6581 a text of its own. So the others take 6F00 and the pull alone, to keep the time; these show that the way is
/// the same: a zr and a PKCS#15 token, whose trees are shown anew after a write that fails, the EDU.CARD, whose tree is
/// not, and ABACOS.
const std::set<std::string_view> kFailingMemorySample = {"zr", "pkcs15", "acos-edu", "abacos"};

/// The EDU.CARD's two private-key PINs.
constexpr test::AcosPinPlaces kEduUserPinPlaces{{{sim::acos::edu::kDirectory, sim::acos::edu::kFirstUserPin},
                                                 {sim::acos::edu::kDirectory, sim::acos::edu::kSecondUserPin}}};

/// Where the kinds that hold the user PIN in two places hold it, in the order in which a change gives them the new
/// value: the EDU.CARD's two private-key PINs; the main application of zr on ACOS with an EC application, then the EC
/// application.
const std::map<std::string_view, test::AcosPinPlaces> kUserPinPlaces = {
    {"acos-edu", kEduUserPinPlaces},
    {"acos-edu-nomagic", kEduUserPinPlaces},
    {"acos-zr-ecc",
     {{{sim::acos::kZrDirectory, tul::ACOS::kZrUserPin}, {sim::acos::kZrDirectory + 1, tul::ACOS::kZrUserPin}}}},
};

/// Writes that give a user PIN held in two places (`kUserPinPlaces`) the new value one place after the other: a pull
/// between the two leaves the first new and the second old, which no order of the commands avoids, as
/// docs/pulled-cards.md lists under "What can be lost". On the EDU.CARD no PIN then logs in; on zr on ACOS with an EC
/// application the new one logs in to the main application and the old one to the EC application, so that a change
/// run again from either fails in the other. The sweep pulls the card at every command, allows that split only where
/// the card holds it, runs no change again on it, and unblocks the PIN, after which the new one logs in.
///
/// NetKey E4 and eTrust set the user PIN and then each PIN of a key beside it, since no one command changes them all:
/// pulled between two, the new value logs in, but a change run again from it fails at the first PIN that kept the old
/// one. These cards have no SO: the sweep logs in with the new PIN, and runs no change again there.
const std::map<Command, std::set<std::string_view>> kSplitWhenPulled = {
    {Command::ChangeUserPin, {"acos-edu", "acos-edu-nomagic", "acos-zr-ecc", "netkey-e4", "etrust"}},
};

/// Writes that a pull may leave with no PIN that logs in, but that the same write, run again, ends on the new PIN: the
/// EDU.CARD's unblock asks for no old value. The sweep runs it again after each pull, and then the new PIN logs in.
const std::map<Command, std::set<std::string_view>> kMendedByRunningAgain = {
    {Command::UnlockUserPin, {"acos-edu", "acos-edu-nomagic"}},
};

/// The kinds whose writes keep every other object's entry, whichever command the card is pulled at: a PKCS#15 directory
/// that can't take a change in one command moves to a new file, which the ODF then names; an AET entry that grows is
/// added anew before the old one is voided; a GDO directory is copied to the end of its file before its start is
/// written, for which the card has room here. After any failure the card, read anew, shows each node that a healthy
/// write keeps, and a write run again after a pull loses no more than that. On the other kinds this sweep lets a pull
/// cost a directory the entries of other objects: FINEID, ABACOS and plusID, whose ODF takes no write, are listed under
/// "What can be lost" in docs/pulled-cards.md.
const std::set<std::string_view> kKeepsOtherEntries = {
    "pkcs15",           "ias", "timecos-pkcs15", "feitian-pkcs15", "starcos2-aet", "starcos3-aet", "java-aet",
    "java-aet-records", "gdo", "gemalto-cns-new"};

/// The kinds whose card maker's key pairs are made in objects of their own, which a key that a pull has left there
/// unlisted keeps: the key-pair generation, run again over it, refuses with this text and leaves every byte.
const std::set<std::string_view> kKeepsAPairThatAPullLeft = {"gemalto-cns-new"};
constexpr char kHeldPair[] = "Error: The card holds this key pair already.";

bool ShowsAnError(const Messages& messages) {
    return std::ranges::any_of(messages, [](const std::string& message) { return message.starts_with("Error: "); });
}

/// The census with the texts that a new key gives its nodes, its UUID, the hash of its public key and the time of its
/// making (a GDO key's ID, to the second), as one text.
/// The text with each UUID and time of making as "#", and each hash or key value too unless `keepKeyValues`.
std::string Unnamed(const std::string& text, bool keepKeyValues = false) {
    static const std::regex kKeyNames(
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-fA-F]{32,}|\\b[0-9]{14}\\b");
    static const std::regex kDrawnNames("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|\\b[0-9]{14}\\b");
    return std::regex_replace(text, keepKeyValues ? kDrawnNames : kKeyNames, "#");
}

Census Unnamed(const Census& nodes) {
    Census unnamed;
    for (const auto& [type, text, bold] : nodes) unnamed.insert({type, Unnamed(text), bold});
    return unnamed;
}

/// The nodes of a tree as their user can check them: each with its type, text and boldness, the text of the node it is
/// under, its label, and the values that it carries which the user gave or can check (`CarriedBy`).
using Valued = std::multiset<std::tuple<TypeName, std::string, bool, std::string, std::string, std::string>>;

/// One line for each node.
std::string Listed(const Valued& nodes) {
    std::string lines;
    for (const auto& [type, text, bold, under, label, value] : nodes) {
        lines += "\n  " + std::to_string(static_cast<int>(type)) + " \"" + text + "\"" + (bold ? " bold" : "") +
                 " under \"" + under + "\", label \"" + label + "\": " + value;
    }
    return lines;
}

/// The rows of a node that carry what its user gave, or what the user can check against what was given.
constexpr std::string_view kValueRows[] = {"ID",      "Key type",        "Key size",     "Key usage",
                                           "Modulo",  "Public exponent", "Curve Name",   "Public key",
                                           "Subject", "Issuer",          "Serial Number"};

/// The writes whose keys or certificates are drawn anew each time they run: their moduli, public points, serial
/// numbers, the IDs that come of them and the bytes that hold them differ from one run to the next, and are judged by
/// their sizes, names and by the pair's halves matching.
constexpr Command kDrawnAnew[] = {Command::GenerateKeyPair, Command::GenerateAuthenticationKey,
                                  Command::GenerateSecretKey, Command::StoreSecretKey,
                                  Command::CreateSelfSignedCertificate};

std::string Digest(const Blob& value) {
    return std::to_string(value.size()) + "/" +
           std::to_string(std::hash<std::string_view>()(tul::AsText(value)) % 1'000'000'007);
}

/// Whether the public half that the token gives for a private key's node is that of each certificate and public key
/// beside it, with the half's digest unless it was `drawnAnew`: "none" where the token gives none.
std::string PairOf(const TreeItem& item, bool drawnAnew) {
    auto* node = dynamic_cast<KeyNode*>(item.object);
    const auto* key = node ? dynamic_cast<const tul::ITokenKey*>(node->GetTokenKey()) : nullptr;
    const tul::IKey* half = key ? key->GetPublicKey() : nullptr;
    if (!half || !item.parent) return "none";
    const Blob info = test::OpenSslKey::FromPublicKeyInfo(tul::X509KeyReg::GetX509KeyInfo(*half)).PublicKeyInfo();
    std::string modulus;  // Of an RSA key alone.
    try {
        modulus = tul::blob2hex(half->GetBlobParam(tul::KeyParam::Modulus));
    } catch (const tul::Exception&) {
    }
    for (const auto& sibling : item.parent->children) {
        if (!sibling->object || sibling.get() == &item) continue;
        const TypeName type = sibling->object->GetTypeName();
        if (type == Certificate) {
            Blob certified;
            try {
                certified = test::OpenSslKey::FromCertificate(test::LeadingCertificate(sibling->object->GetValue()))
                                .PublicKeyInfo();
            } catch (const std::runtime_error&) {
                return "beside the unreadable " + sibling->text;
            }
            if (certified != info) return "differs from " + sibling->text;
        }
        if (type != PublicKey || modulus.empty()) continue;
        for (const Param& row : sibling->object->GetParams()) {
            if (row.name == "Modulo" && row.value != modulus) return "differs from " + sibling->text;
        }
    }
    return drawnAnew ? "matches" : "matches " + Digest(info);
}

/// The label that the node's "Label" row shows, as `Unnamed` names it: a label may be made of the key's ID.
std::string LabelOf(tzObject& object) {
    for (const Param& row : object.GetParams()) {
        if (row.name == "Label") return Unnamed(row.value);
    }
    return {};
}

/// What the node carries, by the rows of `kValueRows`, the bytes of a certificate or data object, and for a private
/// key whether its public half matches (`PairOf`); with the values that a write draws anew as `Unnamed` names them.
std::string CarriedBy(const TreeItem& item, bool drawnAnew) {
    tzObject& object = *item.object;
    std::string value;
    for (const Param& row : object.GetParams()) {
        // A certificate made anew takes a serial number drawn anew.
        if (drawnAnew && row.name == "Serial Number") continue;
        if (!row.value.empty() && std::ranges::count(kValueRows, row.name) != 0) {
            value += row.name + " " + Unnamed(row.value, !drawnAnew) + "; ";
        }
    }
    const Blob bytes = object.GetValue();
    if (!bytes.empty() && !drawnAnew) {
        value +=
            "value " + Digest(object.GetTypeName() == Certificate ? test::LeadingCertificate(bytes) : bytes) + "; ";
    }
    if (object.GetTypeName() == PrivateKey) value += "pair " + PairOf(item, drawnAnew);
    return value;
}

/// The nodes of `nodes` that are not among `others`.
Valued Minus(const Valued& nodes, const Valued& others) {
    Valued those;
    std::ranges::set_difference(nodes, others, std::inserter(those, those.end()));
    return those;
}

/// Whether `again`, the card read anew after a write that told of a failure and then ran again, holds what a healthy
/// write leaves on the card as it was before, or what the failure left with all that a healthy write adds and without
/// what it takes away, each node with its values and where it shows. Where the failure left shown, whole, all that the
/// write adds, the write run again may leave that as it is, or add a second copy beside it, whose texts may take
/// the next number. Beside a part of what the write adds (a node of its type that bears its label or its value),
/// only a pull may leave it, as docs/pulled-cards.md lists under "What can be lost" (a key without its public half,
/// a certificate without its key): a card that refused a command has the part taken back. One that replaces an
/// object that the failure has set apart (a certificate that its key no longer names) leaves that object as it
/// shows. Entries of a directory that a pull tore stay lost, on a kind whose directories a pull may tear.
bool LeftAsAHealthyWrite(const Valued& failed, const Valued& before, const Valued& healthy, const Valued& again,
                         bool pulled, bool tears = true) {
    // By type and values: a copy's texts may take the next number.
    const auto unlabelled = [](const Valued& nodes) {
        std::multiset<std::tuple<TypeName, bool, std::string>> those;
        for (const auto& [type, text, bold, under, label, value] : nodes) those.insert({type, bold, value});
        return those;
    };
    const Valued added = Minus(healthy, before), takenAway = Minus(before, healthy);
    const bool wholeAlready = !added.empty() && std::ranges::includes(failed, added);
    const bool partLeft = std::ranges::any_of(Minus(failed, before), [&](const auto& node) {
        return std::ranges::any_of(added, [&](const auto& whole) {
            return std::get<0>(node) == std::get<0>(whole) &&
                   (std::get<4>(node) == std::get<4>(whole) || std::get<5>(node) == std::get<5>(whole));
        });
    });
    const bool copyBeside = !added.empty() && (wholeAlready || pulled || !partLeft) &&
                            std::ranges::includes(again, failed) &&
                            unlabelled(Minus(again, failed)) == unlabelled(added);
    Valued instead = Minus(failed, takenAway);
    instead.insert(added.begin(), added.end());
    // What a pull lost of a directory stays lost: each node that the write run again does not show is one whose
    // object the failure has taken with its old form, and nothing else shown goes.
    Valued reachable = failed;
    reachable.insert(added.begin(), added.end());
    const bool lostToThePull = pulled && tears && std::ranges::includes(again, failed) &&
                               std::ranges::includes(reachable, again) &&
                               std::ranges::all_of(Minus(added, again), [&](const auto& node) {
                                   return std::ranges::any_of(takenAway, [&](const auto& old) {
                                       return std::get<0>(old) == std::get<0>(node) && !failed.contains(old);
                                   });
                               });
    return again == healthy || (wholeAlready && again == failed) || copyBeside ||
           (!takenAway.empty() && again == instead) || lostToThePull;
}

/// The ways in which a write may change the PINs.
enum class PinChange { None, User, SO };

PinChange ChangeOf(Command command) {
    if (command == Command::ChangeUserPin || command == Command::UnlockUserPin) return PinChange::User;
    if (command == Command::ChangeSOPin) return PinChange::SO;
    return PinChange::None;
}

/// A kind of card and the way in which the card fails in the sweep of its writes: a row for each way, so that no row
/// runs long. The other tests of these kinds take the kind alone, and fail the card in the ways they choose.
struct FailingKind {
    test::OfferingKind kind;
    test::Failure failure = test::kCardError;
};

/// A row for each kind and each of the ways given, but 6581 where the kind is not in the sample of failing memories.
std::vector<FailingKind> RowsOf(const std::vector<test::OfferingKind>& kinds, std::span<const test::Failure> failures) {
    std::vector<FailingKind> rows;
    for (const test::OfferingKind& kind : kinds) {
        for (const test::Failure& failure : failures) {
            if (failure.status != test::kMemoryFailure.status || kFailingMemorySample.contains(kind.kind)) {
                rows.push_back({kind, failure});
            }
        }
    }
    return rows;
}

/// The kind and the way of its failure, "zr_pulled"; or only the kind, where its rows fail in one way alone.
std::string NameOf(const testing::TestParamInfo<FailingKind>& info, bool withFailure = true) {
    const std::string kind = test::TestNameOf(info.param.kind.kind);
    return withFailure ? kind + "_" + info.param.failure.name : kind;
}

struct FailingCard : testing::TestWithParam<FailingKind>, test::OfferBench {
    FailingCard() : OfferBench(Kind().kind), pin(userPin), soPin(Kind().soPin) {}

    static const test::OfferingKind& Kind() { return GetParam().kind; }

    /// The answers that a write has left unasked.
    void Forget() {
        auto& user = manager.user;
        user.confirmations.clear();
        user.texts.clear();
        user.files.clear();
        user.pinChanges.clear();
        user.newData.clear();
        user.dataValues.clear();
        user.secretKeys.clear();
        user.selfSignWizard = nullptr;
    }

    /// Made once, so that every run imports the same certificate, of the same serial number: a GDO key takes it as its
    /// ID, which its container shows.
    const std::string& Pkcs12File() {
        if (pkcs12File.empty()) {
            pkcs12File = test::WritePkcs12File(sandbox, test::ImportedKey().PrivateKeyInfo(),
                                               test::ImportedKey().Certificate("Imported"));
        }
        return pkcs12File;
    }

    /// Made once, as `Pkcs12File`: each certificate that the key makes takes a serial number of its own.
    const std::string& LoneCertificateFile() {
        if (loneCertificateFile.empty()) {
            loneCertificateFile = sandbox.Write("import.cer", tul::AsText(test::ForeignKey().Certificate("Lone")));
        }
        return loneCertificateFile;
    }

    /// The answers that a user gives to what the write asks.
    void Answer(const Offer& offer) {
        Forget();
        auto& user = manager.user;
        if (!Kind().typed.empty()) user.texts = {std::string(Kind().typed)};
        switch (offer.command) {
            case Command::GenerateKeyPair:
            case Command::GenerateAuthenticationKey:
            case Command::GenerateSecretKey:
            case Command::StoreSecretKey:
            case Command::Delete:
            case Command::DeleteAll:
                user.confirmations = {true};
                return;
            case Command::ImportPKCS12:
            case Command::ImportAuthenticationKey:
                user.files = {Pkcs12File()};
                return;
            case Command::ImportCertificate:
                user.files = {LoneCertificateFile()};
                return;
            case Command::CreateData:
                user.newData = {{Blob("Swept"), Blob("tests"), Blob("made by the sweep"), false}};
                return;
            case Command::EnrollTemplate:
                user.texts = {"thumb"};
                return;
            case Command::UpdateData:
                user.dataValues = {{Blob("changed")}};
                return;
            case Command::ChangeUserPin:
                user.pinChanges = {{Blob(pin), Blob(test::Reversed(pin))}};
                return;
            case Command::UnlockUserPin:
                user.pinChanges = {{Blob(soPin), Blob(test::Reversed(pin))}};
                return;
            case Command::ChangeSOPin:
                user.pinChanges = {{Blob(soPin), Blob(test::Reversed(soPin))}};
                return;
            case Command::SetSecretKey:
                user.secretKeys = {{"TripleDES", Blob(std::stoul(manager.Params().at("Key size")) / 8, 0x11)}};
                return;
            case Command::ChangeContainerLabel:
                user.texts = {"Renamed"};
                return;
            case Command::CreateSelfSignedCertificate:
                user.confirmations = {true};
                user.selfSignWizard = [](tul::IKey& key) {
                    return tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(1, 1, 2020),
                                                             tul::Date(1, 1, 2400));
                };
                return;
            default:
                return;
        }
    }

    /// The card as issued, read anew and logged in to, with the offer's node selected and its answers ready.
    void Begin(const Offer& offer) {
        card->Restore(*offer.card);
        PutBack();
        ReadAnew({pin});
        manager.Tree().OnSelChanged(At(offer.at));
        Answer(offer);
    }

    /// Reads the card anew, in a session of its own that holds none of the logins a write has left in force, and logs
    /// in with the first of these PINs that the card takes, which it gives. The test fails if it takes none.
    std::string ReadAnew(const std::vector<std::string>& pins) {
        OpenAnew();
        for (const std::string& tried : pins) {
            if (!ShowsAnError(LogIn(tried))) return tried;
        }
        ADD_FAILURE() << "the card takes none of the PINs " << testing::PrintToString(pins);
        return {};
    }

    /// The login of the kind's user, on the node that offers it.
    virtual Messages LogIn(std::string_view tried) { return manager.Login(tried); }

    /// Reads the card anew, as ReadAnew does, without logging in.
    void OpenAnew() {
        card->Reset();
        manager.Select(test::SimulatedReader::kName);
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    }

    /// The values of the PINs that a change of the user PIN may set, as the card holds them: the two places of
    /// `kUserPinPlaces`, else every PIN of a TCOS card, which keeps those of all its applications in one store.
    std::vector<sim::Bytes> UserPinValues() const {
        const auto places = kUserPinPlaces.find(Kind().kind);
        if (places == kUserPinPlaces.end()) {
            std::vector<sim::Bytes> values;
            auto& application = sim::tcos::ApplicationOf(static_cast<sim::NativeCard&>(*card));
            for (const auto& [reference, held] : application.PinStore().All()) values.push_back(held.value);
            return values;
        }
        const test::HeldPins held = test::PinsAt(*card, places->second);
        return {held[0].value, held[1].value};
    }

    /// Whether the card, pulled during a change of the user PIN, holds it split: of the PINs that the whole change
    /// sets, some hold the new value and the others the old one, and every other PIN is as it was.
    bool SplitBetweenPinPlaces(const std::vector<sim::Bytes>& before, const std::vector<sim::Bytes>& changed) const {
        const std::vector<sim::Bytes> held = UserPinValues();
        bool anyNew = false, anyOld = false;
        for (size_t place = 0; place < held.size(); ++place) {
            if (before[place] == changed[place]) {
                if (held[place] != before[place]) return false;
                continue;
            }
            anyNew |= held[place] == changed[place];
            anyOld |= held[place] == before[place];
            if (held[place] != changed[place] && held[place] != before[place]) return false;
        }
        return anyNew && anyOld;
    }

    /// The SO's unblock of the user PIN to its new value, from the reader, on the card as a failure has left it.
    void UnblockToNewPin() {
        OpenAnew();
        manager.user.pinChanges = {{Blob(soPin), Blob(test::Reversed(pin))}};
        EXPECT_FALSE(ShowsAnError(manager.Run(Command::UnlockUserPin))) << "the SO's unblock fails";
    }

    /// Readies the write to run once more on the card as a failure has left it, as its user would: opens the card anew,
    /// logs in with the first of these PINs that the card takes (none: without logging in), and selects the write's
    /// node, found by the texts of its place. The PIN that has logged in ("" for none); nothing where the tree shows
    /// no such node any more, or no longer offers the write there, as a CNS authentication key that the card holds
    /// offers no generation.
    std::optional<std::string> ReadyToRunAgain(const Offer& offer, const std::vector<std::string>& pins) {
        const std::string loggedIn = pins.empty() ? (OpenAnew(), std::string()) : ReadAnew(pins);
        try {
            manager.Tree().OnSelChanged(At(offer.at));
        } catch (const std::out_of_range&) {
            return std::nullopt;
        }
        if (!(offer.fromMenuBar ? manager.IsEnabledInMenuBar(offer.command) : manager.IsEnabled(offer.command))) {
            return std::nullopt;
        }
        Answer(offer);
        return loggedIn;
    }

    /// Runs the write once more on the card as a failure has left it, without logging in first.
    void RunAgain(const Offer& offer) {
        ASSERT_TRUE(ReadyToRunAgain(offer, {}).has_value()) << "the write is not offered again";
        EXPECT_FALSE(ShowsAnError(Choose(offer))) << "the write, run again, fails";
    }

    /// Whether a write that has told of a failure is run again, on the card as the failure left it.
    bool RunsAgain(const Offer& offer) const {
        const std::string_view kind = Kind().kind;
        // The pair that a failed key generation leaves on zr on STARCOS 2.x keeps the last key number that the issuer
        // made ready for a generation, so the generation again finds none (docs/pulled-cards.md).
        return kind != "starcos2-zr" || offer.command != Command::GenerateKeyPair;
    }

    /// Once the manager has heard of a pull, which its reader's monitor tells from a thread of its own, the tree shows
    /// no token, which is true to the reader.
    void ExpectNoToken() {
        EXPECT_NO_THROW(manager.WaitUntil([&] { return Shown() == std::vector<std::string>{kTokenNotPresent}; }))
            << "the tree shows a pulled card: " << testing::PrintToString(Shown());
    }

    /// The card back in the reader, where a failure before has pulled it.
    void PutBack() {
        if (pulled) reader->Reinsert();
    }

    /// Whether the SO PIN is this one: it changes to itself.
    bool HoldsSOPin(const std::string& tried) {
        manager.user.pinChanges = {{Blob(tried), Blob(tried)}};
        return manager.Run(Command::ChangeSOPin) == Messages{std::string(Kind().soPinChanged)};
    }

    /// What a user finds of the PINs after a change, on the card read anew: the tries left of each before any PIN is
    /// given (-1 where the token does not tell), and whether the card refuses the PIN that the change replaced and
    /// takes the new one.
    struct FoundPins {
        int32_t userTries = -1;
        int32_t soTries = -1;
        bool oldRefused = false;
        bool newTaken = false;

        bool operator==(const FoundPins&) const = default;
        friend void PrintTo(const FoundPins& found, std::ostream* out) {
            *out << "tries " << found.userTries << "/" << found.soTries
                 << (found.oldRefused ? ", old refused" : ", old taken")
                 << (found.newTaken ? ", new taken" : ", new refused");
        }
    };

    FoundPins FindPins(PinChange change) {
        OpenAnew();
        FoundPins found;
        if (tzToken* token = manager.FirstReader().object->GetToken()) {
            found.userTries = token->GetCardToken().GetUserPinRetries();
            found.soTries = token->GetCardToken().GetSOPinRetries();
        }
        if (change == PinChange::SO) {
            ReadAnew({pin});
            found.oldRefused = !HoldsSOPin(soPin);
            found.newTaken = HoldsSOPin(test::Reversed(soPin));
        } else {
            found.oldRefused = ShowsAnError(LogIn(pin));
            found.newTaken = !ShowsAnError(LogIn(test::Reversed(pin)));
        }
        return found;
    }

    /// The tree's nodes as `Valued` judges them.
    Valued ValuedNodes(bool drawnAnew) {
        Valued nodes;
        const auto add = [&](auto& self, const TreeItem& item) -> void {
            for (const auto& child : item.children) {
                if (child->object) {
                    nodes.insert({child->object->GetTypeName(), Unnamed(child->text), child->bold, Unnamed(item.text),
                                  LabelOf(*child->object), CarriedBy(*child, drawnAnew)});
                }
                self(self, *child);
            }
        };
        add(add, manager.FirstReader());
        return nodes;
    }

    /// The tree's lines, each item refreshed as selecting it refreshes it.
    std::vector<std::string> Shown() {
        const auto refresh = [&](auto& self, TreeItem& item) -> void {
            for (const auto& child : item.children) {
                if (child->object) manager.Tree().RefreshItem(*child->object);
                self(self, *child);
            }
        };
        refresh(refresh, manager.FirstReader());
        return manager.Outline();
    }

    /// What the write leaves on a card that fails nothing.
    struct Whole {
        /// The card's census, read anew.
        Census nodes;
        /// Whether the tree showed what the card, read anew, holds.
        bool shownTrue;
        /// The card's nodes, read anew, with their values.
        Valued valued;
        /// What a change of a PIN leaves of the PINs.
        FoundPins pins;
    };

    /// Nothing if the write fails on a card that fails nothing, which the sweep of offered commands judges.
    std::optional<Whole> RunWhole(const Offer& offer) {
        Begin(offer);
        const Messages messages = Choose(offer);
        if (ShowsAnError(messages)) {
            std::cout << "refused on a healthy card: " << offer << ": " << testing::PrintToString(messages) << '\n';
            return std::nullopt;
        }
        const std::vector<std::string> shown = Shown();
        // Before any login, which may give the PINs their tries back.
        const PinChange change = ChangeOf(offer.command);
        const FoundPins pins = change == PinChange::None ? FoundPins{} : FindPins(change);
        ReadAnew({change == PinChange::User ? test::Reversed(pin) : pin});
        const std::vector<std::string> fresh = Shown();
        const bool shownTrue = std::multiset(shown.begin(), shown.end()) == std::multiset(fresh.begin(), fresh.end());
        if (Lists(kShownOtherThanRead, Kind().kind, offer.command)) {
            if (!shownTrue)
                std::cout << "the tree differs from the card read anew on a healthy card too: " << offer << '\n';
        } else {
            EXPECT_THAT(fresh, testing::UnorderedElementsAreArray(shown))
                << offer << ": the tree differs from the card read anew on a card that fails nothing";
        }
        return Whole{Unnamed(Nodes()), shownTrue, ValuedNodes(std::ranges::count(kDrawnAnew, offer.command) != 0),
                     pins};
    }

    void Sweep(const Offer& offer, const test::Failure& failure) {
        pulled = false;
        const std::optional<Whole> whole = RunWhole(offer);
        pulled = failure.pulls;
        if (!whole) return;
        const PinChange pinChange = ChangeOf(offer.command);
        const bool drawnAnew = std::ranges::count(kDrawnAnew, offer.command) != 0;
        const std::string newPin = test::Reversed(pin), newSoPin = test::Reversed(soPin);
        const bool adds = offer.command == Command::GenerateKeyPair || offer.command == Command::ImportPKCS12 ||
                          offer.command == Command::ImportCertificate || offer.command == Command::CreateData ||
                          offer.command == Command::EnrollTemplate || offer.command == Command::GenerateSecretKey ||
                          offer.command == Command::StoreSecretKey;
        const bool splits = failure.pulls && Lists(kSplitWhenPulled, Kind().kind, offer.command);
        const std::vector<sim::Bytes> changed = splits ? UserPinValues() : std::vector<sim::Bytes>{};
        Begin(offer);
        const Valued valuedBefore = ValuedNodes(drawnAnew);
        std::vector<sim::Bytes> placesBefore;
        Census before;
        Messages messages;
        bool replaces = false;
        const auto write = [&] {
            const size_t confirmations = manager.user.confirmations.size();
            messages = Choose(offer);
            replaces = manager.user.confirmations.size() < confirmations;
            if (ShowsAnError(messages)) throw std::runtime_error(messages.back());
        };
        // The card as the last told failure left it, the census of the card then read anew and the PINs that it takes,
        // for the write run again; only after the first told failure that follows each distinct last command, to keep
        // the time.
        sim::Bytes left;
        std::optional<Valued> leftNodes;
        std::vector<std::string> leftPins;
        std::string leftSoPin;
        std::set<std::string> ranAgainAfter;
        // Whether the check has run the write again on the card that the last told failure left.
        bool mendedLast = false;
        // The card's commands before the write, and whether the last told pull left a pair that the token does not
        // list (`kKeepsAPairThatAPullLeft`).
        size_t writeStart = 0;
        bool leftAPair = false;
        // Whether the write, run again, has refused to make a pair over one that the failure left (`kHeldPair`), or
        // found the role that it makes no longer offered, as for a card maker's key that the token lists.
        bool refusedAgain = false;
        const auto writeAgain = [&] {
            refusedAgain = false;
            roleOffered = true;
            const sim::Bytes held = card->Snapshot();
            try {
                write();
                refusedAgain = !roleOffered;
                EXPECT_FALSE(leftAPair && roleOffered) << "the generation, run again, writes over the pair left";
            } catch (const std::runtime_error&) {
                if (!kKeepsAPairThatAPullLeft.contains(Kind().kind) || messages != Messages{kHeldPair}) throw;
                refusedAgain = true;
                EXPECT_EQ(card->Snapshot(), held) << "the refusal has changed the card";
            }
        };
        const auto again = [&]() -> test::RunAgain {
            if (mendedLast) return {.ranAlready = true};
            if (!leftNodes) return {};
            card->Restore(left);
            PutBack();
            // A deletion runs again only while what it deletes shows.
            const std::optional<std::string> loggedIn = ReadyToRunAgain(offer, leftPins);
            if (!loggedIn) return {};
            // A change of a PIN runs again from the PIN that the card takes now: the failure may have left the new
            // one, which then changes to itself.
            if (offer.command == Command::ChangeUserPin) manager.user.pinChanges = {{Blob(*loggedIn), Blob(newPin)}};
            if (offer.command == Command::ChangeSOPin) manager.user.pinChanges = {{Blob(leftSoPin), Blob(newSoPin)}};
            return {writeAgain, [&] {
                        if (refusedAgain) {
                            ReadAnew({pin});
                            EXPECT_EQ(ValuedNodes(drawnAnew), *leftNodes) << "the refusal has changed the token";
                            return;
                        }
                        if (pinChange != PinChange::None) {
                            EXPECT_EQ(FindPins(pinChange), whole->pins)
                                << "the PINs, after the change run again, are not as a healthy change leaves them";
                        }
                        ReadAnew({pinChange == PinChange::User ? newPin : pin});
                        ExpectLeftAsAHealthyWrite(*leftNodes, valuedBefore, whole->valued, drawnAnew, failure.pulls);
                    }};
        };
        test::FailAtEveryCommand(
            *card, failure,
            [&] {
                Begin(offer);
                before = Nodes();
                if (splits) placesBefore = UserPinValues();
                writeStart = card->Commands().size();
            },
            write,
            [&](bool succeeded, const std::string& lastDone) {
                SCOPED_TRACE(testing::PrintToString(messages) + " after " + lastDone);
                // The command that failed.
                const size_t lastCommand = card->Commands().size() - 1;
                left = card->Snapshot();
                leftNodes.reset();
                const bool split = splits && !succeeded && SplitBetweenPinPlaces(placesBefore, changed);
                const std::vector<std::string> shown = Shown();
                const Census shownNodes = Nodes();
                if (failure.pulls) ExpectNoToken();
                PutBack();
                // The PIN that the card holds logs in: the new one after a change that has succeeded, else either.
                std::vector<std::string> pins = {pin};
                if (pinChange == PinChange::User) pins = succeeded ? std::vector{newPin} : std::vector{pin, newPin};
                const bool mended =
                    failure.pulls && !succeeded && Lists(kMendedByRunningAgain, Kind().kind, offer.command);
                mendedLast = mended;
                if (mended) {
                    RunAgain(offer);
                    pins = {newPin};
                }
                // No PIN logs in to a card split between the two places; the SO's unblock sets both. A card without an
                // SO takes the new one.
                if (split) {
                    if (kUserPinPlaces.contains(Kind().kind)) UnblockToNewPin();
                    pins = {newPin};
                }
                ReadAnew(pins);
                // A token whose reading anew has met a failure is closed, and shows as not present: the next opening
                // reads it whole. The failure may be the reading's own, among the commands that the sweep fails: a
                // Delete All that the card has carried out whole lists the token anew, and the card fails that.
                const bool closed = !succeeded && shown == std::vector<std::string>{kTokenNotPresent};
                if (whole->shownTrue && !failure.pulls && !closed) {
                    EXPECT_THAT(Shown(), testing::UnorderedElementsAreArray(shown))
                        << "the tree differs from the card read anew";
                }
                if (!succeeded && !mended && !split && RunsAgain(offer) && ranAgainAfter.insert(lastDone).second) {
                    leftNodes = ValuedNodes(drawnAnew);
                    leftPins = pins;
                    // The card carried out a GENERATE before it was pulled.
                    const auto& commands = card->Commands();
                    leftAPair = failure.pulls && kKeepsAPairThatAPullLeft.contains(Kind().kind) &&
                                std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(writeStart),
                                            commands.begin() + static_cast<std::ptrdiff_t>(lastCommand),
                                            [](const std::string& command) { return command.starts_with("00460000"); });
                }
                if (pinChange == PinChange::SO) {
                    // The SO PIN that the card takes: after a told failure the old one or the new, as the card decides.
                    leftSoPin.clear();
                    for (const std::string& tried : succeeded ? std::vector{newSoPin} : std::vector{soPin, newSoPin}) {
                        if (HoldsSOPin(tried)) {
                            leftSoPin = tried;
                            break;
                        }
                    }
                    EXPECT_FALSE(leftSoPin.empty()) << "the card takes neither SO PIN";
                }
                if (!succeeded) {
                    // What a healthy write keeps, a failed one keeps too; but the container of a certificate that the
                    // write replaces, which a pull may leave without its value (see "What can be lost").
                    if (!kKeepsOtherEntries.contains(Kind().kind) || replaces) return;
                    const Census kept = Unnamed(Nodes());
                    for (const auto& node : Unnamed(before)) {
                        EXPECT_GE(kept.count(node), std::min(whole->nodes.count(node), Unnamed(before).count(node)))
                            << std::get<1>(node) << " has gone";
                    }
                    return;
                }
                // A write that shows no error is whole, and has lost nothing that was there.
                EXPECT_EQ(Unnamed(Nodes()), whole->nodes) << "the write shows no error and is not whole";
                if (!adds || replaces) return;
                for (const auto& node : before) {
                    EXPECT_GE(shownNodes.count(node), before.count(node)) << std::get<1>(node) << " has gone";
                }
            },
            [&](const std::string&) {
                // The tree, and where the failure came among the commands, which the tree's refresh must not follow.
                const bool split = splits && SplitBetweenPinPlaces(placesBefore, changed);
                return std::to_string(split) + testing::PrintToString(Shown());
            },
            // A write that is not run again (see `RunsAgain`) is given nothing to run again.
            RunsAgain(offer) ? std::function<test::RunAgain()>(again) : nullptr);
    }

    /// Fails the test unless the card, read anew, holds what `LeftAsAHealthyWrite` allows.
    void ExpectLeftAsAHealthyWrite(const Valued& failed, const Valued& before, const Valued& healthy, bool drawnAnew,
                                   bool pulled) {
        const Valued again = ValuedNodes(drawnAnew);
        EXPECT_TRUE(
            LeftAsAHealthyWrite(failed, before, healthy, again, pulled, !kKeepsOtherEntries.contains(Kind().kind)))
            << "the write, run again, leaves beyond what a healthy write leaves:" << Listed(Minus(again, healthy))
            << "\nand lacks:" << Listed(Minus(healthy, again))
            << "\nthe failure left beyond what was there:" << Listed(Minus(failed, before))
            << "\nand took away:" << Listed(Minus(before, failed));
    }

    /// The write on the first node of this type that enables it, the reader's for the token.
    std::optional<Offer> WithoutMenuEntry(Command command, TypeName node,
                                          const std::shared_ptr<const sim::Bytes>& issued) {
        std::optional<Offer> found;
        EachItem([&](TreeItem& item, const test::Place& at) {
            if (found) return;
            manager.Tree().OnSelChanged(item);
            const bool enabled = at.empty()
                                     ? node == Slot && manager.IsEnabledInMenuBar(command)
                                     : item.object && item.object->GetTypeName() == node && manager.IsEnabled(command);
            if (enabled) found = Offer{at, item.text, node, command, true, issued};
        });
        return found;
    }

    /// Every write that the tree offers on the card as it is, or those of them given, failing in each way given at
    /// each of their commands.
    void SweepEveryWrite(std::span<const Command> writes, std::span<const test::Failure> failures) {
        ReadAnew({pin});
        card->Restore(card->Snapshot());
        ReadAnew({pin});
        const auto issued = std::make_shared<const sim::Bytes>(card->Snapshot());
        std::vector<Offer> offers = Offers(issued);
        for (const auto& [command, node] : kWithoutMenuEntry) {
            if (const std::optional<Offer> offer = WithoutMenuEntry(command, node, issued)) offers.push_back(*offer);
        }
        std::set<std::pair<TypeName, Command>> swept;
        for (const Offer& offer : offers) {
            if (std::ranges::count(writes, offer.command) == 0 || !swept.insert({offer.node, offer.command}).second)
                continue;
            SCOPED_TRACE(testing::PrintToString(offer));
            for (const test::Failure& failure : failures) Sweep(offer, failure);
        }
    }

    void TearDown() override { Forget(); }

    std::string pin;
    std::string soPin;
    /// Whether the key-pair dialog offered the role that the sweep chose, where it chooses one.
    bool roleOffered = true;
    /// Whether the sweep pulls the card, which must then be put back before it is read anew.
    bool pulled = false;
    std::string pkcs12File;
    std::string loneCertificateFile;
    /// The device whose finger a template holds.
    test::Sensor sensor;
};

TEST_P(FailingCard, WritesTellOfARefusedCommandOrAreWhole) {
    SweepEveryWrite(kWrites, std::array{GetParam().failure});
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingCard, testing::ValuesIn(RowsOf(test::OfferingKinds(), test::Failures())),
                         [](const auto& info) { return NameOf(info); });

/// The card maker's key pairs of the Gemalto CNS applet, which the key-pair dialog offers under roles of their own
/// beside the token's own pairs: each role's generation swept in turn, on a card that holds a pair of the token's own
/// and, for the second, the first role's pair. A pull may leave the pair on the card unlisted, which a generation run
/// again must not write over (`kKeepsAPairThatAPullLeft`).
struct CardMakersPairs : FailingCard {};

TEST_P(CardMakersPairs, AreWholeOrToldAndKeepWhatWasThere) {
    ReadAnew({pin});
    manager.user.keyChoices = {{"RSA Sign 1", "1024"}};
    ASSERT_FALSE(ShowsAnError(manager.Run(Command::GenerateKeyPair)));
    for (const std::string role : {"RSA BSO_Kpri Sign", "RSA BSO_Kpri Decrypt"}) {
        SCOPED_TRACE(role);
        manager.user.chooseKey = [this, role](const KeyAlgorithmTable& table) {
            const auto row = std::ranges::find(table, role, &KeyAlgorithmChoice::name);
            roleOffered = row != table.end();
            return roleOffered ? std::optional(std::pair{role, row->parameters.front()}) : std::nullopt;
        };
        SweepEveryWrite(std::array{Command::GenerateKeyPair}, std::array{GetParam().failure});
    }
}

INSTANTIATE_TEST_SUITE_P(GemaltoCns, CardMakersPairs,
                         testing::ValuesIn(RowsOf({test::OfferingKind{"gemalto-cns-new"}},
                                                  std::array{test::kCardError, test::kPull})),
                         [](const auto& info) { return NameOf(info); });

/// What the sweep takes as left by a healthy write run again after a failure: a key pair added to a card that holds
/// a certificate, the failure leaving nothing, the whole pair, or its private key without the public half.
TEST(FailingCardRunAgain, TakesASecondCopyOnlyBesideAWholeFirstOrAPartThatAPullLeft) {
    const auto node = [](TypeName type, std::string text, std::string value) {
        return std::tuple{type, std::move(text), false, std::string("Folder"), std::string("Pair"), std::move(value)};
    };
    const auto certificate = node(Certificate, "Certificate", "value 3/1");
    const auto privateKey = node(PrivateKey, "Private key", "ID 01; pair matches");
    const auto alone = node(PrivateKey, "Private key", "ID 01; pair none");
    const auto publicKey = node(PublicKey, "Public key", "ID 01; Modulo 1234");
    const auto other = node(PublicKey, "Public key", "ID 01; Modulo 5678");
    const auto copy = node(PrivateKey, "Private key (2)", "ID 01; pair matches");
    const auto publicCopy = node(PublicKey, "Public key (2)", "ID 01; Modulo 1234");
    const Valued before{certificate};
    const Valued healthy{certificate, privateKey, publicKey};
    const struct {
        const char* what;
        Valued failed;
        Valued again;
        bool pulled;
        bool allowed;
    } cases[] = {
        {"as a healthy write", before, healthy, false, true},
        {"without the public key", before, {certificate, privateKey}, false, false},
        {"with another public key", before, {certificate, privateKey, other}, false, false},
        {"whole left, and left as it is", healthy, healthy, false, true},
        {"whole left, and a copy beside", healthy, {certificate, privateKey, publicKey, copy, publicCopy}, false, true},
        {"a part that a refusing card left, and a copy beside",
         {certificate, alone},
         {certificate, alone, copy, publicCopy},
         false,
         false},
        {"a part that a pull left, and a copy beside",
         {certificate, alone},
         {certificate, alone, copy, publicCopy},
         true,
         true},
    };
    for (const auto& run : cases) {
        EXPECT_EQ(LeftAsAHealthyWrite(run.failed, before, healthy, run.again, run.pulled), run.allowed) << run.what;
    }
}

/// A token read while the card fails: a login, which reads the private objects, and the tree shown anew after a write
/// that a card which keeps failing has cut short. Either the tree shows all that the card holds, or the manager shows
/// the error and the tree no part of the token, which the next selection of the reader reads whole: a tree that shows
/// less than the card holds, with no word of it, would have its user take objects for gone that are there.
struct ReadOverAFailingCard : FailingCard {
    /// Fails the test unless the tree shows `whole`, or an error has been shown and the tree, once its user has done
    /// what comes next, expanded the reader where it shows no token and logged in where the token is not, shows
    /// `whole`. A token that stays logged in after the error must show it already.
    /// Without `logsIn`, `whole` is the tree before any login, and the test only expands the reader, whose rows must
    /// then be `rows` too.
    void ExpectWholeOrTheFailureShown(const Messages& messages, const std::vector<std::string>& whole,
                                      bool logsIn = true, const std::vector<std::string>& rows = {}) {
        SCOPED_TRACE(testing::PrintToString(messages));
        if (ShowsAnError(messages)) {
            if (pulled) ExpectNoToken();
            PutBack();
            if (!manager.FirstReader().object->GetToken()) {
                EXPECT_THAT(manager.Expand(), IsEmpty()) << "the token does not open again";
            }
            const tzToken* token = manager.FirstReader().object->GetToken();
            ASSERT_TRUE(token);
            if (logsIn && !token->IsLoggedIn()) {
                EXPECT_FALSE(ShowsAnError(LogIn(pin))) << "the login fails on a healthy card";
            }
        }
        EXPECT_THAT(Shown(), testing::UnorderedElementsAreArray(whole)) << "the tree shows less than the card holds";
        // A card that has gone can't be asked for the rows that are read as they are shown.
        if (!logsIn && !(pulled && !ShowsAnError(messages))) {
            EXPECT_EQ(ReadersRows(), rows) << "the reader shows less of the token than the card holds";
        }
    }

    /// The rows that the reader shows of its token (its label, serial number, PINs, memory), each as "name: value".
    std::vector<std::string> ReadersRows() {
        std::vector<std::string> lines;
        for (const Param& row : manager.FirstReader().object->GetParams()) lines.push_back(row.name + ": " + row.value);
        return lines;
    }

    /// Runs `read` with the card failing at each of its commands, on the card as `issued` and readied by `ready`, and
    /// judges each run as ExpectWholeOrTheFailureShown does, with the tree's lines and `rows` as the view.
    void ReadOverTheFailingCard(const sim::Bytes& issued, const std::function<void()>& ready,
                                const std::function<Messages()>& read,
                                const std::function<void(const Messages&)>& judge,
                                const std::function<std::vector<std::string>()>& rows) {
        pulled = GetParam().failure.pulls;
        Messages messages;
        test::FailAtEveryCommand(
            *card, GetParam().failure,
            [&] {
                card->Restore(issued);
                PutBack();
                ready();
            },
            [&] {
                messages = read();
                if (ShowsAnError(messages)) throw std::runtime_error(messages.back());
            },
            [&](bool, const std::string&) { judge(messages); },
            [&](const std::string&) {
                return testing::PrintToString(messages) + testing::PrintToString(Shown()) +
                       testing::PrintToString(rows());
            });
    }

    /// The selection of the reader, which reads the token, with the card failing at each of its commands.
    void SelectOverTheFailingCard() {
        const sim::Bytes issued = card->Snapshot();
        OpenAnew();
        const std::vector<std::string> whole = Shown(), rows = ReadersRows();
        ASSERT_THAT(whole, testing::Not(testing::ElementsAre(kTokenNotPresent))) << "the card opens as no token";
        ReadOverTheFailingCard(
            issued,
            [&] {
                card->Reset();
                manager.Select(test::SimulatedReader::kName);
            },
            [&] { return manager.Run(Command::OpenToken); },
            [&](const Messages& messages) { ExpectWholeOrTheFailureShown(messages, whole, /*logsIn=*/false, rows); },
            [&] { return ReadersRows(); });
    }

    /// A login with the card failing at each of its commands.
    void LogInOverTheFailingCard() {
        const sim::Bytes issued = card->Snapshot();
        ReadAnew({pin});
        const std::vector<std::string> whole = Shown();
        ReadOverTheFailingCard(
            issued, [&] { OpenAnew(); }, [&] { return LogIn(pin); },
            [&](const Messages& messages) { ExpectWholeOrTheFailureShown(messages, whole); },
            [] { return std::vector<std::string>(); });
    }
};

/// A row for each of these kinds failing in each way, 6581 too.
std::vector<FailingKind> FailingInEveryWay(std::initializer_list<const char*> kinds) {
    std::vector<FailingKind> rows;
    for (const char* kind : kinds) {
        for (const test::Failure& failure : test::Failures()) rows.push_back({{kind}, failure});
    }
    return rows;
}

/// A PKCS#15 layout, a zr one, the CNS layout on CardOS V4 and zr on ACOS with an EC application, which read their
/// private objects at login each in a way of its own; the last reads its second application then.
std::vector<FailingKind> ReadingKinds() {
    return FailingInEveryWay({"pkcs15", "zr", "cardos-v4-cns", "acos-zr-ecc"});
}

TEST_P(ReadOverAFailingCard, LogsInToEveryPrivateObjectOrShowsTheFailure) {
    LogInOverTheFailingCard();
}

/// The writes that add an object, after which a token that lists its nodes anew reads them all again.
constexpr Command kAddingWrites[] = {Command::CreateData, Command::ImportPKCS12};

TEST_P(ReadOverAFailingCard, ShowsTheCardAWriteLeftOrTheFailureWhenTheCardKeepsFailing) {
    ReadAnew({pin});
    const auto issued = std::make_shared<const sim::Bytes>(card->Snapshot());
    const test::Failure& failure = GetParam().failure;
    for (const Offer& offer : Offers(issued)) {
        if (std::ranges::count(kAddingWrites, offer.command) == 0) continue;
        SCOPED_TRACE(testing::PrintToString(offer));
        pulled = false;
        Begin(offer);
        const size_t begun = card->Commands().size();
        ASSERT_FALSE(ShowsAnError(Choose(offer)));
        const size_t commands = card->Commands().size() - begun;
        for (size_t command = 0; command < commands && !HasFailure(); ++command) {
            SCOPED_TRACE(std::string(failure.name) + " from command " + std::to_string(command) + " on");
            pulled = false;
            Begin(offer);
            pulled = failure.pulls;
            card->InjectOn("", test::After(command, failure.Fault()), std::numeric_limits<size_t>::max());
            const Messages messages = Choose(offer);
            card->ClearFaults();
            const std::vector<std::string> shown = Shown();
            PutBack();
            // What the card holds, read as the next session reads it.
            ReadAnew({pin});
            const std::vector<std::string> held = Shown();
            if (shown != std::vector<std::string>{kTokenNotPresent}) {
                EXPECT_THAT(shown, testing::UnorderedElementsAreArray(held))
                    << "the tree shows other than the card holds";
            } else {
                EXPECT_TRUE(ShowsAnError(messages)) << "the tree shows no token, and no error";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadOverAFailingCard, testing::ValuesIn(ReadingKinds()),
                         [](const auto& info) { return NameOf(info); });

/// Layouts whose login reads private objects that no write of the manager adds: the ActivIdentity applets' private
/// data and key attributes.
struct LogInOverAFailingCard : ReadOverAFailingCard {};

TEST_P(LogInOverAFailingCard, ReadsEveryPrivateObjectOrShowsTheFailure) {
    LogInOverTheFailingCard();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LogInOverAFailingCard, testing::ValuesIn(FailingInEveryWay({"activ-identity"})),
                         [](const auto& info) { return NameOf(info); });

/// The TrustSign layout, whose login is a container's: it reads that container's private keys.
struct LogInToAContainerOverAFailingCard : ReadOverAFailingCard {
    Messages LogIn(std::string_view tried) override {
        manager.Select("Container DF_SIG");
        manager.user.pins = {std::string(tried)};
        return manager.RunFromContextMenu(Command::Login);
    }
};

TEST_P(LogInToAContainerOverAFailingCard, ReadsItsPrivateKeysOrShowsTheFailure) {
    LogInOverTheFailingCard();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LogInToAContainerOverAFailingCard,
                         testing::ValuesIn(FailingInEveryWay({"acos-trustsign"})),
                         [](const auto& info) { return NameOf(info); });

/// Every kind whose tree the manager shows, read while the card fails at each command: the selection of the reader,
/// which reads the token, and the login, which reads the private objects. Each kind shows the tree that the healthy
/// card gives, or the error and no part of the token, which the next selection reads whole.
struct EveryKindOverAFailingCard : ReadOverAFailingCard {};

TEST_P(EveryKindOverAFailingCard, ShowsTheTokenWholeOrTheFailureAtItsSelection) {
    SelectOverTheFailingCard();
}

/// The login of the kinds that the sweeps above do not log in to: all but TrustSign's, whose login is a container's.
struct LogInToEveryKindOverAFailingCard : EveryKindOverAFailingCard {};

TEST_P(LogInToEveryKindOverAFailingCard, ReadsEveryPrivateObjectOrShowsTheFailure) {
    LogInOverTheFailingCard();
}

/// The kinds whose tree the manager shows, each failing in every way: those whose writes it offers, and TrustSign,
/// whose login is a container's. Not the EDU.CARD whose store lacks its magic byte: its first opening sets the store
/// up, a write that the library's sweep of a fresh EDU.CARD fails at every command, and the card then read is the
/// EDU.CARD's of its row.
std::vector<FailingKind> ShownKinds() {
    std::vector<test::OfferingKind> kinds = test::OfferingKinds();
    std::erase_if(kinds, [](const auto& kind) { return std::string_view(kind.kind) == "acos-edu-nomagic"; });
    kinds.push_back({"acos-trustsign"});
    std::vector<FailingKind> rows;
    for (const test::OfferingKind& kind : kinds) {
        for (const test::Failure& failure : test::Failures()) rows.push_back({kind, failure});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindOverAFailingCard, testing::ValuesIn(ShownKinds()),
                         [](const auto& info) { return NameOf(info); });

INSTANTIATE_TEST_SUITE_P(Kinds, LogInToEveryKindOverAFailingCard, testing::ValuesIn([] {
                             std::vector<FailingKind> rows = ShownKinds();
                             std::erase_if(rows, [](const FailingKind& row) {
                                 const std::string_view kind = row.kind.kind;
                                 return kind == "acos-trustsign" || kind == "activ-identity" ||
                                        std::ranges::any_of(ReadingKinds(), [&](const FailingKind& reading) {
                                            return kind == reading.kind.kind;
                                        });
                             });
                             return rows;
                         }()),
                         [](const auto& info) { return NameOf(info); });

/// A blank card on which the manager installs a profile: the profile that its dialog chooses, and the card PIN that
/// the dialog and the erasure of a profile ask for.
struct Installation {
    std::string_view profile;
    std::string_view cardPin;
    /// The prompts for the card PIN before a profile is erased.
    size_t erasurePrompts;
    /// Whether the card also fails with 6581 and is pulled at each command, besides failing with 6F00.
    bool everyFailure;
    /// Whether the manager offers a profile anew on whatever a failure leaves. Not so where an installation cut short
    /// leaves what the reader's blank-card test and the token's kind both pass over (docs/pulled-cards.md): the CNS
    /// profile on CardOS V4 may leave the zr application, which no token opens. The module's erasure takes it.
    bool madeAgain;
};

/// The CNS profile takes long to install and to erase: the card fails with 6F00 alone, as the STARCOS 3.0 card does.
const std::map<std::string_view, Installation> kInstallations = {
    {"cardos-v4", {kCnsProfile, "0123456789", 1, false, false}},
    {"abacos-blank", {kPkcs15Profile, "1357924680", 1, true, true}},
    {"starcos3-blank", {kPkcs15Profile, "87654321", 1, false, true}},
};

const std::vector<test::OfferingKind>& BlankKinds() {
    static const std::vector<test::OfferingKind> kinds = {{"cardos-v4"}, {"abacos-blank"}, {"starcos3-blank"}};
    return kinds;
}

/// The creation of a profile on a blank card and over the profile that the manager has made, with the card failing
/// at each command: the manager shows an error or the card holds the whole profile, the tree agrees with the card
/// read anew. Then the writes that only the profile made offers.
struct InstalledCard : FailingCard {
    /// "Create Token Profile" from the reader, which is selected, with the dialog's usual answers; none is left for
    /// later.
    Messages Install(bool erases) {
        const Installation& installation = kInstallations.at(Kind().kind);
        manager.user.profiles = {
            test::TypedProfile(std::string(installation.profile), std::string(installation.cardPin))};
        manager.user.texts.assign(erases ? installation.erasurePrompts : 0, std::string(installation.cardPin));
        // The menu asks the card whether it is blank before the command is chosen; that is not the command's.
        manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
        Messages messages = manager.user.TakeMessages();
        Forget();
        manager.user.profiles.clear();
        return messages;
    }

    /// Puts the card into the reader anew, as a user does who gives the manager another card, and reads it without
    /// logging in.
    Messages Open() {
        reader->Reinsert();
        manager.Select(test::SimulatedReader::kName);
        Messages messages = manager.Run(Command::OpenToken);
        manager.Select(test::SimulatedReader::kName);
        return messages;
    }

    /// Installs over the card as it is now, and leaves it with the profile made.
    void SweepInstallation(const test::Failure& failure, bool erases) {
        const sim::Bytes from = card->Snapshot();
        pulled = false;
        EXPECT_THAT(Open(), IsEmpty());
        EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::CreateTokenProfile));
        EXPECT_THAT(Install(erases), IsEmpty()) << "on a healthy card";
        ReadAnew({pin});
        const Census whole = Unnamed(Nodes());
        const sim::Bytes installed = card->Snapshot();
        pulled = failure.pulls;
        Messages messages;
        test::FailAtEveryCommand(
            *card, failure,
            [&] {
                card->Restore(from);
                EXPECT_THAT(Open(), IsEmpty());
            },
            [&] {
                messages = Install(erases);
                if (ShowsAnError(messages)) throw std::runtime_error(messages.back());
            },
            [&](bool succeeded, const std::string& lastDone) {
                SCOPED_TRACE(testing::PrintToString(messages) + " after " + lastDone);
                const std::vector<std::string> shown = Shown();
                if (failure.pulls) ExpectNoToken();
                Open();
                // After an error the tree shows what the card holds. A token that could not be read shows as not
                // present, which says nothing of the card, and which expanding the reader reads again; a pulled card
                // leaves the reader without one. After a profile made whole, the failure has struck the reading of
                // the new token, which shows what it could read.
                if (!succeeded && !failure.pulls && shown != std::vector<std::string>{kTokenNotPresent}) {
                    EXPECT_THAT(Shown(), testing::UnorderedElementsAreArray(shown))
                        << "the tree differs from the card read anew";
                }
                // Whatever the card holds, the manager can give it a profile again.
                if (kInstallations.at(Kind().kind).madeAgain) {
                    EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::CreateTokenProfile))
                        << "the manager makes no profile again";
                }
                if (succeeded) {
                    ReadAnew({pin});
                    EXPECT_EQ(Unnamed(Nodes()), whole) << "the profile shows no error and is not whole";
                }
            },
            [&](const std::string&) { return testing::PrintToString(Shown()); });
        card->Restore(installed);
        pulled = false;
        Open();
    }
};

TEST_P(InstalledCard, ProfilesAreWholeOrTellOfARefusedCommandAndTheirWritesToo) {
    for (const test::Failure& failure : test::Failures()) {
        if (failure.status != test::kCardError.status && !kInstallations.at(Kind().kind).everyFailure) continue;
        SCOPED_TRACE(failure.name);
        const sim::Bytes blank = card->Snapshot();
        SweepInstallation(failure, false);
        SweepInstallation(failure, true);
        card->Restore(blank);
        Open();
    }
    // The writes that only a card without the issuer's keys offers.
    pulled = false;
    Open();
    EXPECT_THAT(Install(false), IsEmpty());
    SweepEveryWrite(std::array{Command::GenerateAuthenticationKey}, std::array{test::kCardError, test::kPull});
}

// A wrong card PIN leaves the card its profile, and the user the login to it.
TEST_P(InstalledCard, KeepsTheTokenLoggedInWhenTheCardRefusesTheErasure) {
    const Installation& installation = kInstallations.at(Kind().kind);
    Open();
    ASSERT_THAT(Install(false), IsEmpty());
    ReadAnew({pin});
    const Census loggedIn = Nodes();
    // The erasure ends the command before the profile dialog opens.
    manager.user.texts.assign(installation.erasurePrompts, test::Reversed(std::string(installation.cardPin)));
    manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
    EXPECT_THAT(manager.user.TakeMessages(), testing::ElementsAre("Error: Cannot erase Profile."));
    const tzToken* token = manager.FirstReader().object->GetToken();
    EXPECT_TRUE(token && token->IsLoggedIn() && Nodes() == loggedIn) << "the token has been opened anew";
}

INSTANTIATE_TEST_SUITE_P(Blank, InstalledCard, testing::ValuesIn(RowsOf(BlankKinds(), std::array{test::kCardError})),
                         [](const auto& info) { return NameOf(info, false); });

/// "Create Token Profile" on a card that holds a profile and fails each command in turn, with 6F00 and with 6581,
/// before the user has answered anything. The manager skips the erasure, and its question for the secret that erases,
/// only on the card's word that it holds no profile of ours: a card that fails the question shows an error, or is taken
/// to hold a profile, and never goes to the profile dialog as a blank card would. Nothing is written to the card before
/// the secret that erases it is given. No answer is given but the administrator PIN that a device
/// asks for whether it erases or not, so that nothing goes past the dialog.
struct ProfileOverAFailingCard : FailingCard {};

/// The Java cards, which erase a profile with the card manager's key, and ask nothing: they go to the dialog once the
/// card has been erased.
const std::set<std::string_view> kErasesUnasked = {"zr", "fineid"};

TEST_P(ProfileOverAFailingCard, IsNeverTakenForABlankCard) {
    OpenAnew();
    manager.Select(test::SimulatedReader::kName);
    ASSERT_TRUE(manager.IsEnabledInMenuBar(Command::CreateTokenProfile));
    manager.user.takesPresets = false;
    bool dialogShown = false;
    bool erasedBeforeDialog = false;
    const sim::Bytes issued = card->Snapshot();
    manager.user.profileForm = [&](const ProfileForm&) {
        dialogShown = true;
        erasedBeforeDialog = card->Snapshot() != issued;
    };
    Messages messages;
    test::FailAtEveryCommand(
        *card, GetParam().failure,
        [&] {
            card->Restore(issued);
            OpenAnew();
            manager.Select(test::SimulatedReader::kName);
            manager.user.textQuestion = {};
            manager.user.texts.clear();
            if (!Kind().typed.empty()) manager.user.texts = {std::string(Kind().typed)};
            dialogShown = false;
        },
        [&] {
            manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
            messages = manager.user.TakeMessages();
        },
        [&](bool, const std::string& lastDone) {
            SCOPED_TRACE(testing::PrintToString(messages) + " after " + lastDone);
            manager.user.texts.clear();
            const bool asked = manager.user.textQuestion.caption == "Erase profile";
            const bool erasedUnasked = kErasesUnasked.contains(Kind().kind) && erasedBeforeDialog;
            EXPECT_TRUE(ShowsAnError(messages) || asked || erasedUnasked || !dialogShown)
                << "the profile dialog opens as on a blank card, and asks for no secret to erase the profile";
            if (!asked && !kErasesUnasked.contains(Kind().kind)) {
                EXPECT_TRUE(card->Snapshot() == issued) << "the card is written without the secret that erases it";
            }
        });
}

/// What the plusID device asks before the dialog when it holds no profile, and before it erases one.
constexpr std::string_view kPlusIDAdministratorPin = "12345678";

/// The kinds that hold a profile and whose open token offers to make one anew. Not among them: TimeCOS and Feitian,
/// which erase with the key of their settings and ask nothing; Java cards ask nothing either, but their erasure, which
/// comes before the dialog, shows on the card.
const std::vector<test::OfferingKind>& ProfiledKinds() {
    static const std::vector<test::OfferingKind> kinds = {{"cardos-v4-hipath"},
                                                          {"starcos3"},
                                                          {"starcos3-zr"},
                                                          {"starcos2-zr"},
                                                          {"abacos"},
                                                          {"gdo"},
                                                          {"gemalto-cns"},
                                                          {"plusid", kPlusIDAdministratorPin},
                                                          {"zr"},
                                                          {"fineid"}};
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Profiled, ProfileOverAFailingCard, testing::ValuesIn([] {
                             std::vector<FailingKind> rows;
                             for (const test::OfferingKind& kind : ProfiledKinds()) {
                                 for (const test::Failure& failure : {test::kCardError, test::kMemoryFailure}) {
                                     rows.push_back({kind, failure});
                                 }
                             }
                             return rows;
                         }()),
                         [](const auto& info) { return NameOf(info); });

}  // namespace
}  // namespace manager
