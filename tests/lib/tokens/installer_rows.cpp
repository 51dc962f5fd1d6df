#include "tests/lib/tokens/installer_rows.h"

#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/piv/writable_piv_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/zr_card.h"

namespace tul::installers {
namespace {

template <class Card>
Row RowOf(const test::CardFamily& family, Blob (*erasure)() = nullptr, Row::Erases erases = Row::Erases::Known,
          const char* open = nullptr) {
    return {family.name, [=] { return std::make_unique<Card>(family); }, erasure, erases, open};
}

constexpr auto kAppletOpen =
    "an applet that a pull leaves installed but not personalised is neither erased nor replaced "
    "(\"UploadAppletStart\")";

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

constexpr auto kAcosOpen =
    "the card cannot be erased, and run again on a card on which it has begun, the installer fails (\"Register ZR_DF "
    "error\")";

}  // namespace

std::vector<Row> Installers() {
    const auto cardOSZr = test::CardOSZrFamilies();
    return {
        RowOf<test::PKCS15Card>(Named(test::PKCS15Families(), "Tarn"), ManagerCardPin, Row::Erases::Known, kAppletOpen),
        RowOf<test::PKCS15Card>(Named(test::PKCS15Families(), "IAS"), ManagerCardPin, Row::Erases::Known, kAppletOpen),
        RowOf<test::FinEIDCard>(test::FinEIDFamily("Jcop", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}),
                                ManagerCardPin, Row::Erases::Known, kAppletOpen),
        RowOf<test::ZrCard>(Named(test::ZrFamilies(), "TarnZr"), ManagerCardPin, Row::Erases::Known, kAppletOpen),
        RowOf<test::PIVCard>(Named(test::PIVFamilies(), "Ours"), ManagerCardPin, Row::Erases::Known, kAppletOpen),
        RowOf<test::ZrCard>(Named(cardOSZr, "CardOSM4Zr"), SoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(Named(cardOSZr, "CardOSV4Zr"), SoPin, Row::Erases::Any),
        RowOf<test::ZrCard>(test::CardOSM4ECZrFamily(), SoPin, Row::Erases::Any),
        RowOf<test::PKCS15Card>(
            Named(test::CardOSPKCS15Families(), "HiPathV4"), NoPin, Row::Erases::Any,
            "pulled before the administrator PIN is set, the card refuses its erasure (\"wrong adminPIN\")"),
        RowOf<test::ZrCard>(test::CardOSCnsFamily(), SoPin, Row::Erases::Any,
                            "pulled before the SO PIN is set, the card opens as the token"),
        RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZr"), nullptr, Row::Erases::Known, kAcosOpen),
        RowOf<test::ZrCard>(Named(test::AcosZrFamilies(), "AcosZrECC"), nullptr, Row::Erases::Known, kAcosOpen),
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

void InstallerTest::Personalise() {
    rig->Family().install();
    if (rig->Family().adapt) rig->Family().adapt(rig->Application());
}

sim::Bytes InstallerTest::PersonaliseBlank() {
    const sim::Bytes blank = rig->Family().makeBlankCard()->Snapshot();
    rig->card.Restore(blank);
    Personalise();
    rig->Reopen();
    inventory = rig->Inventory();
    pins = rig->HeldPins();
    return blank;
}

void InstallerTest::ExpectPersonalised() {
    rig->Reopen();
    EXPECT_EQ(rig->Inventory(), inventory);
    EXPECT_EQ(rig->HeldPins(), pins);
}

void EraseAsTheModuleDoes(const Row& row) {
    const auto erasure = row.erasure;
    if (!erasure) return;
    const auto os = test::OpenCardOS<ISCardOS>();
    const TokenProfileType kind = os->GetTokenProfileType();
    const bool holdsProfile = kind != TokenProfileType::Empty && kind != TokenProfileType::Unknown;
    using enum Row::Erases;
    const Row::Erases erases = row.erases;
    if (erases == All || (erases == Any && kind != TokenProfileType::Empty) || holdsProfile) {
        os->Erase_Profile(erasure());
    }
}

}  // namespace tul::installers
