// A blank card pulled while an installer gives it its profile: it opens as the whole token or not as a token at all,
// and the installer, run again, personalises it.

#include <optional>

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
    /// Where the installer finishes a first part of the token before it begins the rest, and a card pulled between
    /// opens as that part alone: how the inventory lines and the held PINs of the rest begin.
    struct Rest {
        std::string_view entries, pins;
    };
    std::optional<Rest> rest = std::nullopt;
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

/// The administrator PIN of the HiPath installation, which gives none: the card keeps ten zero bytes.
Blob NoPin() {
    return {};
}

/// That of the STARCOS installations.
Blob StarcosCardPin() {
    return Blob("87654321");
}

Blob AbacosCardPin() {
    return Blob(test::kAbacosCardPin);
}

/// The family of that name in the list.
test::CardFamily Named(const std::vector<test::CardFamily>& families, std::string_view name) {
    for (const test::CardFamily& family : families) {
        if (family.name == name) return family;
    }
    throw std::invalid_argument("no family " + std::string(name));
}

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
        RowOf<test::PKCS15Card>(Named(test::CardOSPKCS15Families(), "HiPathV4"), NoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(test::CardOSCnsFamily(), SoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZr")),
        // The main application is finished before the EC application, DF 2001, is registered: the card is then the
        // corporate profile.
        [] {
            Row row = RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZrECC"));
            row.rest = {{.entries = "1 ", .pins = "8193 "}};
            return row;
        }(),
        // As the manager does: the module leaves an ABACOS card's profile alone.
        RowOf<test::PKCS15Card>(test::AbacosFamily(), AbacosCardPin),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "TimeCOS"), TimeCOSUnblockKey, Row::Erases::All),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "Feitian"), FeitianCardPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(Named(test::StarcosPKCS15Families(), "StarCOS3"), StarcosCardPin),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS3Zr"), StarcosCardPin),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS2Zr"), StarcosCardPin),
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

    /// Opens the card as the token that the installer makes, logged in to it, and expects it whole; or, where the row
    /// allows it, made up to the rest.
    void ExpectPersonalised(bool orUpToTheRest = false) {
        rig->Reopen();
        const std::vector<std::string> opened = rig->Inventory();
        const std::optional<Row::Rest>& rest = GetParam().rest;
        if (!orUpToTheRest || !rest || opened == inventory) {
            EXPECT_EQ(opened, inventory);
            EXPECT_EQ(rig->HeldPins(), pins);
            return;
        }
        const auto without = [](auto lines, std::string_view start) {
            std::erase_if(lines, [&](const std::string& line) { return line.starts_with(start); });
            return lines;
        };
        EXPECT_EQ(opened, without(inventory, rest->entries));
        EXPECT_EQ(rig->HeldPins(), without(pins, rest->pins));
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
            // One that the installer reported made is made whole.
            if (opened == "no error") ExpectPersonalised(/*orUpToTheRest=*/!succeeded);
            EXPECT_EQ(ErrorOf<std::exception>([&] { PersonaliseAgain(); }), "no error");
            EXPECT_EQ(ErrorOf<std::exception>([&] { ExpectPersonalised(); }), "no error");
        });
    RecordProperty("commands", std::to_string(commands));
}

INSTANTIATE_TEST_SUITE_P(Installers, PulledPersonalisation, testing::ValuesIn(Installers()), test::kFamilyName);

}  // namespace
}  // namespace tul
