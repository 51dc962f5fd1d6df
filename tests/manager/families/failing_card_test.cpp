// Every write that a node of a token's tree offers once its user has logged in, with the card refusing each of its
// commands in turn: the manager shows an error or the write is whole, its tree agrees with the card read anew, nothing
// that was there has gone without an error, and the PIN that the card holds logs in.

#include <gmock/gmock.h>

#include <iostream>
#include <map>
#include <regex>

#include "manager/certificates/requests/generation.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/manager/families/offers.h"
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
    Command::CreateSelfSignedCertificate,
    Command::SetDefaultContainer,
    Command::ChangeContainerLabel,
};

/// Writes that, once the card has refused one of their commands, leave the tree showing other than the card holds,
/// report success over the refusal, or leave no PIN that logs in: not mended yet, and listed in docs/pulled-cards.md.
/// The sweep passes over them.
const std::map<Command, std::set<std::string_view>> kNotYetMended = {
    // The certificate that the card holds is shown without its name, or not at all, when the card fails its reading
    // after the write.
    {Command::ImportPKCS12,
     {"abacos",        "acos-klvd",        "acos-zr",      "acos-zr-ecc", "cardos-m4-ec-zr", "cardos-m4-zr",
      "cardos-v4-cns", "cardos-v4-hipath", "cardos-v4-zr", "feitian",     "feitian-pkcs15",  "gemalto-cns",
      "ias",           "java-aet",         "pkcs15",       "plusid",      "plusid-pkcs15",   "starcos2-zr",
      "starcos3",      "starcos3-aet",     "starcos3-zr",  "tarn-cns",    "timecos-pkcs15",  "zr"}},
    {Command::ImportCertificate,
     {"abacos", "cardos-v4-hipath", "feitian", "feitian-pkcs15", "fineid", "ias", "java-aet", "pkcs15", "plusid-pkcs15",
      "starcos3", "starcos3-aet", "timecos-pkcs15"}},
    {Command::CreateSelfSignedCertificate, {"fineid"}},
    // The token lists a key that the card does not.
    {Command::GenerateKeyPair, {"piv", "piv-standard"}},
    // The PINs of two applications or two keys, changed one after the other.
    {Command::ChangeUserPin, {"acos-zr-ecc"}},
    {Command::UnlockUserPin, {"acos-edu", "acos-edu-nomagic", "acos-zr-ecc"}},
    {Command::ImportAuthenticationKey, {"cardos-v4-cns"}},
};

/// The kinds whose writes also meet a failing memory at each command: a zr and a PKCS#15 token, whose trees are shown
/// anew after a write that fails, and the EDU.CARD, whose tree is not. The others take 6F00 alone, to keep the time.
const std::set<std::string_view> kFailingMemorySample = {"zr", "pkcs15", "acos-edu"};

bool IsMended(std::string_view kind, Command command) {
    const auto left = kNotYetMended.find(command);
    return left == kNotYetMended.end() || !left->second.contains(kind);
}

bool Writes(Command command) {
    return std::ranges::count(kWrites, command) > 0;
}

bool ShowsAnError(const Messages& messages) {
    return std::ranges::any_of(messages, [](const std::string& message) { return message.starts_with("Error: "); });
}

/// The census with the texts that a new key gives its nodes, its UUID, the hash of its public key and the time of its
/// making (a GDO key's ID, to the second), as one text.
Census Unnamed(const Census& nodes) {
    static const std::regex kKeyNames(
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-fA-F]{32,}|\\b[0-9]{14}\\b");
    Census unnamed;
    for (const auto& [type, text, bold] : nodes) unnamed.insert({type, std::regex_replace(text, kKeyNames, "#"), bold});
    return unnamed;
}

/// The ways in which a write may change the PINs.
enum class PinChange { None, User, SO };

PinChange ChangeOf(Command command) {
    if (command == Command::ChangeUserPin || command == Command::UnlockUserPin) return PinChange::User;
    if (command == Command::ChangeSOPin) return PinChange::SO;
    return PinChange::None;
}

struct FailingCard : testing::TestWithParam<test::OfferingKind>, test::OfferBench {
    FailingCard() : OfferBench(GetParam().kind), pin(userPin), soPin(GetParam().soPin) {}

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

    /// The answers that a user gives to what the write asks.
    void Answer(const Offer& offer) {
        Forget();
        auto& user = manager.user;
        if (!GetParam().typed.empty()) user.texts = {std::string(GetParam().typed)};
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
                user.files = {sandbox.Write("import.cer", tul::AsText(test::ForeignKey().Certificate("Lone")))};
                return;
            case Command::CreateData:
                user.newData = {{Blob("Swept"), Blob("tests"), Blob("made by the sweep"), false}};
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
        ReadAnew({pin});
        manager.Tree().OnSelChanged(At(offer.at));
        Answer(offer);
    }

    /// Reads the card anew and logs in with the first of these PINs that the card takes. The test fails if it takes
    /// none.
    void ReadAnew(const std::vector<std::string>& pins) {
        manager.Select(test::SimulatedReader::kName);
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
        for (const std::string& tried : pins) {
            if (!ShowsAnError(manager.Login(tried))) return;
        }
        ADD_FAILURE() << "the card takes none of the PINs " << testing::PrintToString(pins);
    }

    /// Whether the SO PIN is this one: it changes to itself.
    bool HoldsSOPin(const std::string& tried) {
        manager.user.pinChanges = {{Blob(tried), Blob(tried)}};
        return manager.Run(Command::ChangeSOPin) == Messages{std::string(GetParam().soPinChanged)};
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
        ReadAnew({ChangeOf(offer.command) == PinChange::User ? test::Reversed(pin) : pin});
        const std::vector<std::string> fresh = Shown();
        const bool shownTrue = std::multiset(shown.begin(), shown.end()) == std::multiset(fresh.begin(), fresh.end());
        if (!shownTrue)
            std::cout << "the tree differs from the card read anew on a healthy card too: " << offer << '\n';
        return Whole{Unnamed(Nodes()), shownTrue};
    }

    void Sweep(const Offer& offer, const test::Failure& failure) {
        const std::optional<Whole> whole = RunWhole(offer);
        if (!whole) return;
        const PinChange pinChange = ChangeOf(offer.command);
        const std::string newPin = test::Reversed(pin), newSoPin = test::Reversed(soPin);
        const bool adds = offer.command == Command::GenerateKeyPair || offer.command == Command::ImportPKCS12 ||
                          offer.command == Command::ImportCertificate || offer.command == Command::CreateData ||
                          offer.command == Command::GenerateSecretKey || offer.command == Command::StoreSecretKey;
        Census before;
        Messages messages;
        bool replaces = false;
        test::FailAtEveryCommand(
            *card, failure,
            [&] {
                Begin(offer);
                before = Nodes();
            },
            [&] {
                const size_t confirmations = manager.user.confirmations.size();
                messages = Choose(offer);
                replaces = manager.user.confirmations.size() < confirmations;
                if (ShowsAnError(messages)) throw std::runtime_error(messages.back());
            },
            [&](bool succeeded, const std::string& lastDone) {
                SCOPED_TRACE(testing::PrintToString(messages) + " after " + lastDone);
                const std::vector<std::string> shown = Shown();
                const Census shownNodes = Nodes();
                // The PIN that the card holds logs in: the new one after a change that has succeeded, else either.
                std::vector<std::string> pins = {pin};
                if (pinChange == PinChange::User) pins = succeeded ? std::vector{newPin} : std::vector{pin, newPin};
                ReadAnew(pins);
                if (whole->shownTrue) {
                    EXPECT_THAT(Shown(), testing::UnorderedElementsAreArray(shown))
                        << "the tree differs from the card read anew";
                }
                if (pinChange == PinChange::SO) {
                    EXPECT_TRUE(HoldsSOPin(succeeded ? newSoPin : soPin) || (!succeeded && HoldsSOPin(newSoPin)))
                        << "the card takes neither SO PIN";
                }
                if (!succeeded) return;
                // A write that shows no error is whole, and has lost nothing that was there.
                EXPECT_EQ(Unnamed(Nodes()), whole->nodes) << "the write shows no error and is not whole";
                if (!adds || replaces) return;
                for (const auto& node : before) {
                    EXPECT_GE(shownNodes.count(node), before.count(node)) << std::get<1>(node) << " has gone";
                }
            });
    }

    void TearDown() override { Forget(); }

    std::string pin;
    std::string soPin;
    std::string pkcs12File;
};

TEST_P(FailingCard, WritesTellOfARefusedCommandOrAreWhole) {
    ReadAnew({pin});
    card->Restore(card->Snapshot());
    ReadAnew({pin});
    const auto issued = std::make_shared<const sim::Bytes>(card->Snapshot());
    std::set<std::pair<TypeName, Command>> swept;
    for (const Offer& offer : Offers(issued)) {
        if (!Writes(offer.command) || !swept.insert({offer.node, offer.command}).second) continue;
        if (!IsMended(GetParam().kind, offer.command)) {
            std::cout << "not mended yet: " << offer << '\n';
            continue;
        }
        SCOPED_TRACE(testing::PrintToString(offer));
        Sweep(offer, test::kCardError);
        if (kFailingMemorySample.contains(GetParam().kind)) Sweep(offer, test::kMemoryFailure);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingCard, testing::ValuesIn(test::OfferingKinds()),
                         [](const auto& info) { return test::TestNameOf(info.param.kind); });

}  // namespace
}  // namespace manager
