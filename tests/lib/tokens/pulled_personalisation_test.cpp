// A blank card pulled while an installer gives it its profile: it opens as the whole token or not as a token at all,
// and the installer, run again, personalises it.

#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/piv/writable_piv_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/piv_card.h"

namespace tul {
namespace {

using test::ErrorOf;

struct Row {
    const char* name;
    std::function<std::unique_ptr<test::WritableCard>()> make;
    /// What erases the profile of such a card, as the module does before it personalises it anew. Null where it does
    /// not erase it: the installer then has to take the card as a pull has left it.
    Blob (*erasure)() = nullptr;
    /// Which cards the module erases: those that hold a profile it knows, any that is not empty, or all.
    enum class Erases { Known, Any, All } erases = Erases::Known;
    /// Why the sweep does not pass yet, if it does not: what is still open.
    const char* open = nullptr;
    /// The card OS through which the module erases the card.
    std::unique_ptr<ISCardOS> (*openCardOS)() = test::OpenAnyCardOS;
};

template <class Card>
Row RowOf(const test::CardFamily& family, Blob (*erasure)() = nullptr, Row::Erases erases = Row::Erases::Known,
          const char* open = nullptr) {
    return {family.name, [=] { return std::make_unique<Card>(family); }, erasure, erases, open};
}

Blob SoPin() {
    return Blob(test::kSoPin);
}

/// That of the STARCOS installations.
Blob StarcosCardPin() {
    return Blob("87654321");
}

/// The family of that name in the list.
test::CardFamily Named(const std::vector<test::CardFamily>& families, std::string_view name) {
    for (const test::CardFamily& family : families) {
        if (family.name == name) return family;
    }
    throw std::invalid_argument("no family " + std::string(name));
}

constexpr auto kAcosOpen =
    "the card cannot be erased, and run again on a card on which it has begun, the installer fails (\"Register ZR_DF "
    "error\")";
constexpr auto kStarcosOpen =
    "pulled after the card PIN is set, the card is neither erased nor personalised again (\"VERIFY CARD_PIN\")";

/// The module erases a PIV card as the Java card that it is.
Row PIVRow() {
    Row row = RowOf<test::PIVCard>(Named(test::PIVFamilies(), "Ours"), ManagerCardPin);
    row.openCardOS = test::OpenJavaCardOfPIV;
    return row;
}

/// One row for each installer, on a card of the kind it is meant for.
std::vector<Row> Installers() {
    const auto cardOSZr = test::CardOSZrFamilies();
    return {
        RowOf<test::PKCS15Card>(Named(test::PKCS15Families(), "Tarn"), ManagerCardPin),
        RowOf<test::PKCS15Card>(Named(test::PKCS15Families(), "IAS"), ManagerCardPin),
        RowOf<test::FinEIDCard>(test::FinEIDFamily("Jcop", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}),
                                ManagerCardPin),
        RowOf<test::ZrCard>(Named(test::ZrFamilies(), "TarnZr"), ManagerCardPin),
        PIVRow(),
        RowOf<test::ZrCard>(Named(cardOSZr, "CardOSM4Zr"), SoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(Named(cardOSZr, "CardOSV4Zr"), SoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(test::CardOSM4ECZrFamily(), SoPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(
            Named(test::CardOSPKCS15Families(), "HiPathV4"), SoPin, Row::Erases::Any,
            "pulled before the administrator PIN is set, the card refuses its erasure (\"wrong adminPIN\")"),
        RowOf<test::ZrCard>(test::CardOSCnsFamily(), SoPin, Row::Erases::Any,
                            "pulled before the SO PIN is set, the card opens as the token"),
        RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZr"), nullptr, Row::Erases::Known, kAcosOpen),
        RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZrECC"), nullptr, Row::Erases::Known, kAcosOpen),
        RowOf<test::PKCS15Card>(test::AbacosFamily(), nullptr, Row::Erases::Known,
                                "run again on a card on which it has begun, the installer fails (\"login failed\")"),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "TimeCOS"), TimeCOSUnblockKey, Row::Erases::All,
                                "pulled early, the card refuses its erasure (\"External authenticate failed\")"),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "Feitian"), FeitianCardPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(Named(test::StarcosPKCS15Families(), "StarCOS3"), StarcosCardPin, Row::Erases::Known,
                                kStarcosOpen),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS3Zr"), StarcosCardPin, Row::Erases::Known,
                            kStarcosOpen),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS2Zr"), StarcosCardPin, Row::Erases::Known,
                            "pulled before the token record is written, the card opens as a token without one"),
        RowOf<test::PKCS15Card>(test::PlusIdFamily("PlusID", test::InstallPlusIdPKCS15), SoPin),
        RowOf<test::ZrCard>(test::PlusIdFamily("PlusIDZr", test::InstallPlusIdZr), SoPin),
    };
}

class PulledPersonalisation : public testing::TestWithParam<Row> {
protected:
    void Personalise() {
        rig->Family().install();
        if (rig->Family().adapt) rig->Family().adapt(rig->Application());
    }

    /// What the module does with a card that is to be personalised: it erases a profile that it finds, and installs.
    void PersonaliseAgain() {
        rig->reader.Reinsert();
        if (const auto erasure = GetParam().erasure) {
            const auto os = GetParam().openCardOS();
            const TokenProfileType kind = os->GetTokenProfileType();
            const bool holdsProfile = kind != TokenProfileType::Empty && kind != TokenProfileType::Unknown;
            using enum Row::Erases;
            const Row::Erases erases = GetParam().erases;
            if (erases == All || (erases == Any && kind != TokenProfileType::Empty) || holdsProfile) {
                os->Erase_Profile(erasure());
            }
        }
        Personalise();
    }

    /// Opens the card as the token that the installer makes, logged in to it, and expects it whole.
    void ExpectPersonalised() {
        rig->Reopen();
        EXPECT_EQ(rig->Inventory(), inventory);
        EXPECT_EQ(rig->HeldPins(), pins);
    }

    const std::unique_ptr<test::WritableCard> rig = GetParam().make();
    std::vector<std::string> inventory;
    std::set<std::string> pins;
};

TEST_P(PulledPersonalisation, LeavesTheWholeTokenOrACardThatIsPersonalisedAgain) {
    if (const char* open = GetParam().open) GTEST_SKIP() << open;
    // A new blank card, whose serial number the token takes.
    const sim::Bytes blank = rig->Family().makeBlankCard()->Snapshot();
    rig->card.Restore(blank);
    Personalise();
    rig->Reopen();
    inventory = rig->Inventory();
    pins = rig->HeldPins();

    size_t commands = 0;
    test::PullAtEveryCommand(
        rig->card,
        [&] {
            rig->card.Restore(blank);
            rig->reader.Reinsert();
            rig->card.ForgetCommands();
        },
        [&] {
            Personalise();
            commands = rig->card.CountCommands();
        },
        [&](bool succeeded, const std::string& /*lastDone*/) {
            // A card that opens as the token and takes its user PIN is personalised whole. One that does not fails
            // cleanly: the installer has not reported success.
            const std::string opened = ErrorOf<std::exception>([&] { rig->Reopen(); });
            if (succeeded) {
                EXPECT_EQ(opened, "no error");
            }
            if (opened == "no error") ExpectPersonalised();
            EXPECT_EQ(ErrorOf<std::exception>([&] { PersonaliseAgain(); }), "no error");
            EXPECT_EQ(ErrorOf<std::exception>([&] { ExpectPersonalised(); }), "no error");
        });
    RecordProperty("commands", std::to_string(commands));
}

INSTANTIATE_TEST_SUITE_P(Installers, PulledPersonalisation, testing::ValuesIn(Installers()), test::kFamilyName);

}  // namespace
}  // namespace tul
