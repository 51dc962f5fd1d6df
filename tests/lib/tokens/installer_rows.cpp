#include "tests/lib/tokens/installer_rows.h"

#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/piv/writable_piv_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/piv_card.h"

namespace tul::installers {
namespace {

template <class Card>
Row RowOf(const test::CardFamily& family, Blob (*erasure)() = nullptr, Row::Erases erases = Row::Erases::Known) {
    return {family.name, [=] { return std::make_unique<Card>(family); }, erasure, erases};
}

/// The module erases a plusID device that holds either profile DF, whole or not.
Row WithProfileDFs(Row row) {
    row.holdsProfile = [](ISCardOS& os) {
        return dynamic_cast<PlusID60OS&>(os).GetTokenProfileTypeStrictly() != TokenProfileType::Unknown;
    };
    return row;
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

/// The module erases a PIV card as the Java card that it is. The applet takes its administration key only after its
/// PUK, which its personalisation makes with the PINs: a card pulled between the two is the token with its PINs but
/// without that key, which no order of the installer's commands avoids.
Row PIVRow() {
    Row row = RowOf<test::PIVCard>(Named(test::PIVFamilies(), "Ours"), ManagerCardPin);
    row.openCardOS = test::OpenJavaCardOfPIV;
    return row;
}

}  // namespace

std::vector<Row> Installers() {
    const auto cardOSZr = test::CardOSZrFamilies();
    return {
        RowOf<test::PKCS15Card>(Named(test::PKCS15Families(), "Tarn"), ManagerCardPin),
        RowOf<test::PKCS15Card>(test::JavaFamily("Infineon", {.historicalBytes = sim::Hex(sim::java::chip::kInfineon)},
                                                 "full", test::InstallJavaPKCS15Infineon),
                                ManagerCardPin),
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
        // As the manager does, which erases a card that holds any part of the application: the module leaves an ABACOS
        // card's profile alone.
        RowOf<test::PKCS15Card>(test::AbacosFamily(), AbacosCardPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "TimeCOS"), TimeCOSUnblockKey, Row::Erases::All),
        RowOf<test::PKCS15Card>(Named(test::TimeCOSPKCS15Families(), "Feitian"), FeitianCardPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(Named(test::StarcosPKCS15Families(), "StarCOS3"), StarcosCardPin),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS3Zr"), StarcosCardPin),
        RowOf<test::ZrCard>(Named(test::StarcosZrFamilies(), "StarCOS2Zr"), StarcosCardPin),
        WithProfileDFs(RowOf<test::PKCS15Card>(test::PlusIdFamily("PlusID", test::InstallPlusIdPKCS15), SoPin)),
        WithProfileDFs(RowOf<test::ZrCard>(test::PlusIdFamily("PlusIDZr", test::InstallPlusIdZr), SoPin)),
        [] {
            Row row = RowOf<test::ZrCard>(test::GemaltoCnsWriterFamily());
            row.eraseAsTheManager = test::EraseGemaltoCns;
            return row;
        }(),
    };
}

void InstallerTest::Personalise() {
    const auto adapt = [this] {
        if (rig->Family().adapt) rig->Family().adapt(rig->Application());
    };
    // A card that the installation leaves part made is adapted too, as its user would: a plusID device takes a finger.
    try {
        rig->Family().install();
    } catch (...) {
        adapt();
        throw;
    }
    adapt();
}

sim::Bytes InstallerTest::PersonaliseBlank() {
    sim::Bytes blank = rig->Family().makeBlankCard()->Snapshot();
    rig->card.Restore(blank);
    Personalise();
    rig->Reopen();
    inventory = rig->Inventory();
    pins = rig->HeldPins();
    accessRules = test::CardOsAccessRules(rig->card);
    return blank;
}

void InstallerTest::ExpectPersonalised(bool orUpToTheRest) {
    rig->Reopen();
    const std::vector<std::string> opened = rig->Inventory();
    // A card that opens as the token has been closed: no file of it lets anyone do more than the token's own rules.
    EXPECT_EQ(test::CardOsAccessRules(rig->card), accessRules) << "a token whose installation has not closed the card";
    const std::optional<Row::Rest>& rest = Installer().rest;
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

void EraseAsTheModuleDoes(const Row& row) {
    if (row.eraseAsTheManager) {
        // The manager erases a card that opens as a token, and writes the profile onto any other as it is.
        bool opens = false;
        try {
            opens = test::OpenAnyToken() != nullptr;
        } catch (const std::exception&) {
        }
        if (opens) row.eraseAsTheManager();
        return;
    }
    const auto erasure = row.erasure;
    if (!erasure) return;
    const auto os = test::Downcast<ISCardOS>(row.openCardOS());
    const TokenProfileType kind = os->GetTokenProfileType();
    const bool holdsProfile =
        row.holdsProfile ? row.holdsProfile(*os) : kind != TokenProfileType::Empty && kind != TokenProfileType::Unknown;
    using enum Row::Erases;
    const Row::Erases erases = row.erases;
    if (erases == All || (erases == Any && kind != TokenProfileType::Empty) || holdsProfile) {
        os->Erase_Profile(erasure());
    }
}

}  // namespace tul::installers
