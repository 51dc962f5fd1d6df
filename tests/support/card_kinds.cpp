/*
 * Keeps a table of card kinds and turns one of them into a simulated card for a test. An entry
 * names a model and, unless the card stays blank, a function that personalises it. Such a function
 * runs an installer through the reader, works on the card object directly, or copies in the
 * snapshot of a card that the simulator issued. PrepareCard writes the settings first,
 * personalises one card in a simulated reader and returns a second card that has taken over its
 * state. If a trace is wanted, an AnswerRecorder stands before the reader service meanwhile.
 */
#include "tests/support/card_kinds.h"

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/core/conversions.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "lib/tokens/feitian/feitian_p15_token.h"
#include "lib/tokens/fineid/fineid_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "platform/settings.h"
#include "sim/acos/issued_cards.h"
#include "sim/cardos/gdo.h"
#include "sim/cardos/images.h"
#include "sim/cardos/klvd.h"
#include "sim/cardos/minidriver.h"
#include "sim/cardos/siemens_cns.h"
#include "sim/feitian/feitian.h"
#include "sim/java/activ_identity.h"
#include "sim/java/aet_applet.h"
#include "sim/java/aet_records_applet.h"
#include "sim/java/cns_issuer.h"
#include "sim/java/gemsafe_applet.h"
#include "sim/java/images.h"
#include "sim/java/minidriver_applet.h"
#include "sim/java/raak_applet.h"
#include "sim/micardo/micardo_card.h"
#include "sim/models.h"
#include "sim/piv/standard_card.h"
#include "sim/plusid/plusid_card.h"
#include "sim/starcos/aet_starcos2.h"
#include "sim/starcos/aet_starcos3.h"
#include "sim/tcos/netkey.h"
#include "sim/tcos/sigg.h"
#include "tests/support/forwarding_connection.h"
#include "tests/support/personalisation.h"
#include "tests/support/piv_card.h"
#include "tests/support/simulated_reader.h"

namespace test {
namespace {

// The cast is to a reference, so a model that is not a NativeCard ends in std::bad_cast and not in
// a null pointer.
void IssueStandardPiv(sim::Card& card) {
    sim::piv::Issue(dynamic_cast<sim::NativeCard&>(card));
}

/// Our installer, and the demo key through the token that the card then has.
template <void (*Install)(), class Token>
void Personalise(sim::Card& /*card*/) {
    // The installer gets no card: it finds the one in the reader, so this works only while the
    // card to personalise is inserted, as PrepareCard sees to.
    Install();
    AddDemoKey(*OpenToken<Token>());
}

/// The same for a card that takes its new profile only after a reset.
template <void (*Install)(), class Token>
void PersonaliseAfterReset(sim::Card& card) {
    Install();
    card.Reset();
    AddDemoKey(*OpenToken<Token>());
}

/// The device asks for a finger before it takes the user PIN. Its user is always at hand, with a finger that matches.
template <void (*Install)(), class Token>
void PersonalisePlusId(sim::Card& card) {
    Install();
    // The fingers must be in place before GetBIOPIN below asks for one. The static_cast is
    // unchecked, so this template may stand only in entries whose model is a PlusIdCard.
    static_cast<sim::plusid::PlusIdCard&>(card).Os().PresentEveryFinger(sim::plusid::Fingerprint::Match);
    auto token = OpenToken<Token>();
    // The finger is taken on the same token that then adds the key, which is why the token has a
    // variable here and is not a temporary as in Personalise.
    dynamic_cast<tul::PlusID60OS&>(token->GetCardOS()).GetBIOPIN();
    AddDemoKey(*token);
}

void PersonaliseJavaPIV(sim::Card& /*card*/) {
    InstallJavaPIV();
    AddDemoKey(*OpenToken<tul::PIVToken>());
}

// The issuer is a template argument, so that each instantiation is a plain function of a
// sim::Card, the form that the table's personalise field takes.
template <void (*Issue)(sim::acos::AcosCard&)>
void IssueAcos(sim::Card& card) {
    Issue(dynamic_cast<sim::acos::AcosCard&>(card));
}

// The simulator issues a card of its own, and only that card's snapshot is carried over. The given
// card stays the same object, so the reader that holds it notices no exchange. The other functions
// here that call Restore work the same way.
void IssueStarcos2Aet(sim::Card& card) {
    card.Restore(sim::starcos::IssueStarcos2Aet()->Snapshot());
}

void IssueStarcos3Aet(sim::Card& card) {
    card.Restore(sim::starcos::IssueStarcos3Aet()->Snapshot());
}

void IssueJavaAet(sim::Card& card) {
    card.Restore(sim::java::IssueJavaAet()->Snapshot());
}

void IssueJavaAetRecords(sim::Card& card) {
    card.Restore(sim::java::IssueJavaAetRecords()->Snapshot());
}

/// The applet's administration key goes where the module and the manager look for it.
void StoreCnsAdminKey() {
    // A key that cannot be stored stops the preparation here; otherwise a test would fail later,
    // at its first use of the key, and further from the cause.
    if (!tul::StoreCNSAdminKey(tul::hex2blob(sim::java::cns::kAdministrationKey))) {
        throw std::runtime_error("cannot store the CNS administration key");
    }
}

// Restore sets the card alone. The administration key is stored by a call that takes no card, so
// no snapshot brings it along and each function that makes a card with this key has to store it
// too.
void IssueGemaltoCns(sim::Card& card) {
    card.Restore(sim::java::cns::IssueGemaltoCns()->Snapshot());
    StoreCnsAdminKey();
}

/// As our installer writes the profile: with neither of the card maker's key pairs.
void WriteGemaltoCnsProfile(sim::Card& card) {
    sim::java::cns::WriteProfile(card, sim::java::CnsApplet::kGemalto.aid);
    StoreCnsAdminKey();
}

void IssueTarnCns(sim::Card& card) {
    card.Restore(sim::java::cns::IssueTarnCns()->Snapshot());
    StoreCnsAdminKey();
}

void PersonaliseFeitian(sim::Card& /*card*/) {
    InstallFeitianPKCS15();
    // The PIN is passed explicitly because this card does not use the default one. The table's
    // "feitian-pkcs15" entry names the same constant, and the two must stay equal: UserPinOf hands
    // tests the PIN from the table.
    AddDemoKey(*OpenToken<tul::FeitianP15Token>(), kFeitianUserPin);
}

void IssueFeitian(sim::Card& card) {
    card.Restore(sim::feitian::IssueCard()->Snapshot());
}

void IssueKlvd(sim::Card& card) {
    sim::cardos::klvd::Issue(dynamic_cast<sim::cardos::CardOsCard&>(card));
}

void IssueGdo(sim::Card& card) {
    sim::cardos::gdo::Issue(dynamic_cast<sim::cardos::CardOsCard&>(card));
}

void IssueCardOsMinidriver(sim::Card& card) {
    sim::cardos::minidriver::Issue(dynamic_cast<sim::cardos::CardOsCard&>(card));
}

void IssueSiemensCns(sim::Card& card) {
    sim::cardos::siemens_cns::Issue(dynamic_cast<sim::cardos::CardOsCard&>(card));
}

/// Our CNS writer's card, whose vendor application has since lost its record files.
void PersonaliseCnsWithoutRecords(sim::Card& card) {
    // The records go last, so that the installer, the token and the demo key still meet a complete
    // card.
    Personalise<InstallCardOSCns, tul::V4CNSProfile>(card);
    WithdrawCnsRecords(card);
}

/// A card that the simulator issues whole.
template <std::unique_ptr<sim::NativeCard> (*Issue)()>
void IssueWhole(sim::Card& card) {
    card.Restore(Issue()->Snapshot());
}

// IssueWhole accepts only a function without parameters that returns a unique_ptr to a NativeCard.
// Making the layout a template argument gives each layout such a function.
template <sim::tcos::NetKeyLayout layout>
std::unique_ptr<sim::NativeCard> IssueNetKey() {
    return sim::tcos::IssueNetKey(layout);
}

std::unique_ptr<sim::NativeCard> IssueSigG() {
    return sim::tcos::IssueSigG();
}

void IssueActivIdentity(sim::Card& card) {
    card.Restore(sim::java::IssueActivIdentity()->Snapshot());
}

void IssueGemSafe(sim::Card& card) {
    card.Restore(sim::java::IssueGemSafe()->Snapshot());
}

void IssueRaak(sim::Card& card) {
    card.Restore(sim::java::IssueRaak()->Snapshot());
}

void IssueJavaMinidriver(sim::Card& card) {
    card.Restore(sim::java::IssueJavaMinidriver()->Snapshot());
}

// Gives the issuer the exact type that IssueWhole asks for, as IssueSigG does; IssueEtrust stands
// in the table without such a wrapper.
std::unique_ptr<sim::NativeCard> IssueMicardoEc() {
    return sim::micardo::IssueEcCard();
}

// Depends on PrepareCard having written ATRList.ini before it calls this, and on the entry naming
// a family, since without one no file is written. The list is read before OpenToken, which would
// otherwise meet a card that the library does not know.
template <bool withECApplication>
void PersonaliseAcosZr(sim::Card& /*card*/) {
    InstallAcosZr(withECApplication);
    // The library knows the card as ACOS only from ATRList.ini.
    tul::CardOSReg::ReadUserCardsINI(tul::UserCardsPath().value());
    AddDemoKey(*OpenToken<tul::ACOSzrProfile>());
}

// An entry without personalise stays as its model makes it. The tables value becomes the
// CARD_TABLES setting, a family puts the card into ATRList.ini, and an entry without a userPin
// uses kUserPin. So "starcos3-zr" makes a starcos3 model, lists it as StarCOS, runs
// InstallStarcos3Zr, resets the card and adds the demo key through zrProfile. Names must be
// unique, because FindCardKind returns the first match.
constexpr CardKind kKinds[] = {
    {.name = "iso", .model = "iso", .family = "Java Card"},
    {.name = "blank-java", .model = "java"},
    {.name = "blank-infineon", .model = "infineon", .tables = "full"},
    {.name = "pkcs15", .model = "java", .personalise = Personalise<InstallJavaPKCS15, tul::PKCS15Token>},
    {.name = "fineid", .model = "jcop", .personalise = Personalise<InstallFinEID, tul::FinEIDToken>, .tables = "full"},
    {.name = "ias", .model = "jcop", .personalise = Personalise<InstallIAS, tul::PKCS15Token>, .tables = "full"},
    {.name = "piv-standard", .model = "piv-standard", .personalise = IssueStandardPiv, .tables = "piv"},
    {.name = "zr", .model = "java", .personalise = Personalise<InstallJavaZr, tul::zrProfile>, .tables = "full"},
    {.name = "piv", .model = "java", .personalise = PersonaliseJavaPIV, .tables = "piv"},
    {.name = "blank-acos", .model = "acos", .tables = "full", .family = "ACOS"},
    {.name = "acos-zr", .model = "acos", .personalise = PersonaliseAcosZr<false>, .tables = "full", .family = "ACOS"},
    {.name = "acos-zr-ecc",
     .model = "acos",
     .personalise = PersonaliseAcosZr<true>,
     .tables = "full",
     .family = "ACOS"},
    {.name = "acos-klvd",
     .model = "acos",
     .personalise = IssueAcos<sim::acos::IssueKlvd>,
     .tables = "full",
     .family = "ACOS"},
    {.name = "acos-edu",
     .model = "acos",
     .personalise = IssueAcos<sim::acos::IssueEdu>,
     .tables = "full",
     .family = "ACOS"},
    {.name = "acos-edu-nomagic",
     .model = "acos",
     .personalise = IssueAcos<sim::acos::IssueFreshEdu>,
     .tables = "full",
     .family = "ACOS"},
    {.name = "acos-trustsign",
     .model = "acos",
     .personalise = IssueAcos<sim::acos::IssueTrustSign>,
     .tables = "full",
     .family = "ACOS"},
    {.name = "starcos2-blank", .model = "starcos2", .tables = "full"},
    {.name = "starcos3-blank", .model = "starcos3", .tables = "full", .family = "StarCOS"},
    {.name = "starcos3",
     .model = "starcos3",
     .personalise = PersonaliseAfterReset<InstallStarcos3PKCS15, tul::PKCS15Token>,
     .tables = "full",
     .family = "StarCOS"},
    {.name = "starcos3-zr",
     .model = "starcos3",
     .personalise = PersonaliseAfterReset<InstallStarcos3Zr, tul::zrProfile>,
     .tables = "full",
     .family = "StarCOS"},
    {.name = "starcos2-zr",
     .model = "starcos2",
     .personalise = PersonaliseAfterReset<InstallStarcos2Zr, tul::zrProfile>,
     .tables = "full"},
    {.name = "starcos2-aet", .model = "starcos2", .personalise = IssueStarcos2Aet, .tables = "full"},
    {.name = "starcos3-aet",
     .model = "starcos3",
     .personalise = IssueStarcos3Aet,
     .tables = "full",
     .family = "StarCOS"},
    {.name = "java-aet", .model = "java", .personalise = IssueJavaAet, .tables = "full"},
    {.name = "java-aet-records", .model = "java", .personalise = IssueJavaAetRecords, .tables = "full"},
    {.name = "cardos-v4", .model = "cardos-v4", .tables = "full"},
    {.name = "cardos-m4", .model = "cardos-m4.01", .tables = "full"},
    {.name = "cardos-m4-ec", .model = "cardos-m4.01a-ec", .tables = "full"},
    {.name = "cardos-v4-zr",
     .model = "cardos-v4",
     .personalise = Personalise<InstallCardOSZr, tul::zrProfile>,
     .tables = "full"},
    {.name = "cardos-v4-hipath",
     .model = "cardos-v4",
     .personalise = Personalise<InstallCardOSHiPath, tul::PKCS15Token>,
     .tables = "full"},
    {.name = "cardos-m4-zr",
     .model = "cardos-m4.01",
     .personalise = Personalise<InstallCardOSZr, tul::zrProfile>,
     .tables = "full"},
    {.name = "cardos-m4-ec-zr",
     .model = "cardos-m4.01a-ec",
     .personalise = Personalise<InstallCardOSZr, tul::zrProfile>,
     .tables = "full"},
    {.name = "klvd", .model = "cardos-v4", .personalise = IssueKlvd, .tables = "full"},
    {.name = "abacos-blank", .model = "abacos", .tables = "full"},
    {.name = "abacos",
     .model = "abacos",
     .personalise = Personalise<InstallAbacos, tul::PKCS15Token>,
     .tables = "full"},
    {.name = "plusid-blank", .model = "plusid", .tables = "full"},
    {.name = "plusid",
     .model = "plusid",
     .personalise = PersonalisePlusId<InstallPlusIdZr, tul::zrProfile>,
     .tables = "full"},
    {.name = "plusid-pkcs15",
     .model = "plusid",
     .personalise = PersonalisePlusId<InstallPlusIdPKCS15, tul::PKCS15Token>,
     .tables = "full"},
    {.name = "timecos-blank", .model = "timecos", .tables = "full"},
    {.name = "feitian-blank", .model = "feitian", .tables = "full"},
    {.name = "feitian",
     .model = "feitian",
     .personalise = IssueFeitian,
     .tables = "full",
     .userPin = sim::feitian::kUserPin},
    {.name = "timecos-pkcs15",
     .model = "timecos",
     .personalise = Personalise<InstallTimeCOSPKCS15, tul::TimeCOSP15Token>,
     .tables = "full"},
    {.name = "feitian-pkcs15",
     .model = "feitian",
     .personalise = PersonaliseFeitian,
     .tables = "full",
     .userPin = kFeitianUserPin},
    {.name = "gdo", .model = "cardos-m4.01", .personalise = IssueGdo, .tables = "full"},
    {.name = "gemalto-cns-blank", .model = "gemalto-cns", .tables = "full"},
    {.name = "gemalto-cns", .model = "gemalto-cns", .personalise = IssueGemaltoCns, .tables = "full"},
    {.name = "gemalto-cns-new", .model = "gemalto-cns", .personalise = WriteGemaltoCnsProfile, .tables = "full"},
    {.name = "tarn-cns", .model = "java", .personalise = IssueTarnCns, .tables = "full"},
    {.name = "cns-siemens", .model = "cardos-v4", .personalise = IssueSiemensCns, .tables = "full"},
    {.name = "cardos-v4-cns",
     .model = "cardos-v4",
     .personalise = Personalise<InstallCardOSCns, tul::V4CNSProfile>,
     .tables = "full"},
    {.name = "cardos-v4-cns-norecords",
     .model = "cardos-v4",
     .personalise = PersonaliseCnsWithoutRecords,
     .tables = "full"},
    {.name = "netkey-old",
     .model = "tcos",
     .personalise = IssueWhole<IssueNetKey<sim::tcos::NetKeyLayout::Old>>,
     .tables = "full"},
    {.name = "netkey-pks",
     .model = "tcos",
     .personalise = IssueWhole<IssueNetKey<sim::tcos::NetKeyLayout::Pks>>,
     .tables = "full"},
    {.name = "netkey-2000",
     .model = "tcos",
     .personalise = IssueWhole<IssueNetKey<sim::tcos::NetKeyLayout::Y2000>>,
     .tables = "full"},
    {.name = "netkey-e4",
     .model = "tcos",
     .personalise = IssueWhole<IssueNetKey<sim::tcos::NetKeyLayout::E4>>,
     .tables = "full"},
    {.name = "etrust", .model = "tcos", .personalise = IssueWhole<sim::tcos::IssueEtrust>, .tables = "full"},
    {.name = "sigg", .model = "tcos", .personalise = IssueWhole<IssueSigG>, .tables = "full"},
    {.name = "activ-identity",
     .model = "java",
     .personalise = IssueActivIdentity,
     .tables = "full",
     .family = "ActivIdentity"},
    {.name = "gemsafe", .model = "java", .personalise = IssueGemSafe, .tables = "piv-gemsafe"},
    {.name = "raak", .model = "java", .personalise = IssueRaak, .tables = "full"},
    {.name = "java-minidriver", .model = "java", .personalise = IssueJavaMinidriver, .tables = "java-minidriver"},
    {.name = "cardos-minidriver", .model = "cardos-v4", .personalise = IssueCardOsMinidriver, .tables = "full"},
    {.name = "micardo-ec", .model = "micardo", .personalise = IssueWhole<IssueMicardoEc>, .tables = "full"},
};

/// Passes the calls on to the reader service that was in force before it, and keeps each command that went through a
/// connection with its answer.
class AnswerRecorder : public platform::ReaderService {
public:
    // Both are written by sim::ToHex, so that Write can compare the command with the card's own
    // list as text.
    struct Exchange {
        std::string command;
        std::string answer;
    };

    platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override {
        return inner_.EstablishContext();
    }

    // A failed connect goes back unchanged, with no connection to wrap. The wrapper refers to this
    // recorder, so a connection must not be used after the recorder is gone.
    platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string& reader) override {
        auto connected = inner_.Connect(reader);
        if (connected) connected.value = std::make_unique<Connection>(std::move(connected.value), *this);
        return connected;
    }

    /// The card's commands in order, each with its answer if it is the next one that this has kept.
    void Write(const std::vector<std::string>& commands, std::ostream& out) {
        const std::lock_guard lock(mutex_);
        // Moves on only at a match, so the kept exchanges must appear in the same order among the
        // commands. With commands A, B, C and kept exchanges A, C, B is printed without an answer
        // and C still gets its own. B may be a command that reached the card without passing
        // through a connection.
        size_t next = 0;
        for (const std::string& command : commands) {
            out << "> " << command << '\n';
            if (next < exchanges_.size() && exchanges_[next].command == command) {
                out << "< " << exchanges_[next++].answer << '\n';
            }
        }
    }

private:
    class Connection : public ForwardingConnection {
    public:
        Connection(std::unique_ptr<platform::CardConnection> inner, AnswerRecorder& recorder)
            : ForwardingConnection(std::move(inner)), recorder_(recorder) {}

        platform::ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) override {
            // The lock is taken after the card has answered, so it is not held during the
            // exchange. A failed transmission keeps nothing. The answer is cut to the length
            // received: two bytes in a 258-byte buffer are kept as four characters.
            const auto sent = inner_->Transmit(command, answer);
            if (sent) {
                const std::lock_guard lock(recorder_.mutex_);
                recorder_.exchanges_.push_back({sim::ToHex(command), sim::ToHex(answer.first(sent.value))});
            }
            return sent;
        }

    private:
        AnswerRecorder& recorder_;
    };

    // Must be declared before installed_: members are initialised in this order, so the service in
    // force is fetched before the recorder takes its place. The other way round, inner_ would be
    // the recorder itself and EstablishContext would call itself without end.
    platform::ReaderService& inner_ = platform::ReaderService::Get();
    platform::Replacement<platform::ReaderService> installed_{*this};
    std::mutex mutex_;
    std::vector<Exchange> exchanges_;
};

// Throws on failure, so that no card is prepared under settings left over from an earlier one.
void Set(std::string_view name, std::string_view value) {
    if (!platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, name, value)) {
        throw std::runtime_error("cannot set " + std::string(name));
    }
}

}  // namespace

// The table has static storage, so the span and the references from FindCardKind stay valid for
// the whole run.
std::span<const CardKind> CardKinds() {
    return kKinds;
}

// Collects the names it passes, each with a space before it, so the message for an unknown kind
// reads "the kinds are iso blank-java" and so on. An unknown name throws, so callers need no check
// for an empty result.
const CardKind& FindCardKind(std::string_view name) {
    std::string known;
    for (const CardKind& kind : kKinds) {
        if (kind.name == name) return kind;
        known += " " + std::string(kind.name);
    }
    throw std::invalid_argument("unknown kind of card \"" + std::string(name) + "\"; the kinds are" + known);
}

// An unknown kind throws through FindCardKind; an empty PIN in the table means the default.
std::string_view UserPinOf(std::string_view kind) {
    const std::string_view pin = FindCardKind(kind).userPin;
    return pin.empty() ? kUserPin : pin;
}

// Opening the file truncates it, so it lists one card at a time and a second call replaces the
// first entry.
void ListCardAs(const std::string& root, std::string_view family, const sim::Card& card) {
    std::ofstream(root + "/ATRList.ini") << "Name=" << family
                                         << "\nHistoricalbytes=" << sim::ToHex(card.HistoricalBytes()) << "\n";
}

// Both cards come from the same model, so that the snapshot of the one fits the other. The
// returned card never was in the reader and outlives it. A blank kind returns early: no reader is
// set up and nothing is written to the trace.
std::unique_ptr<sim::Card> PrepareCard(const CardKind& kind, const std::string& root, std::ostream* trace) {
    auto card = sim::MakeModel(kind.model);
    Set("KLVR_HOME", root);
    Set("CARD_TABLES", kind.tables);
    sim::java::WriteStandInImages(root + "/images");
    sim::cardos::WriteStandInImages(root + "/images");
    // Captures by reference and reads the card at the time of the call, so the second call writes
    // the historical bytes that the restored snapshot brought.
    const auto listFamily = [&] {
        if (!kind.family.empty()) ListCardAs(root, kind.family, *card);
    };
    // Has to come before personalise, because PersonaliseAcosZr reads the file.
    listFamily();
    if (!kind.personalise) return card;

    SimulatedReader reader;
    sim::Card& inserted = reader.Insert(sim::MakeModel(kind.model));
    std::optional<AnswerRecorder> recorder;
    // Comes after the reader, because the recorder wraps whichever service is in force when it is
    // built. It is also destroyed before the reader, being declared later.
    if (trace) recorder.emplace();
    kind.personalise(inserted);
    // Reached only if personalise did not throw, so a failed personalisation leaves no trace.
    if (recorder) recorder->Write(inserted.Commands(), *trace);
    card->Restore(inserted.Snapshot());
    // A card that the simulator issues whole may come with historical bytes of its own.
    listFamily();
    return card;
}

}  // namespace test
