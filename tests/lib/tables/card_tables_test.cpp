/*
 * Holds the table of known cards against CardOSReg, which finds a card OS by its historical bytes
 * written in hexadecimal. The registry is shared by the whole process, and InitializeLibrary fills
 * it according to CARD_TABLES, so a test that depends on its content sets up a sandbox and
 * initializes first.
 */
#include "lib/tables/card_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/cards/os/iso7816_os.h"
#include "lib/core/conversions.h"
#include "lib/os/acos/acos_os.h"
#include "lib/tables/library.h"
#include "sim/acos/acos_card.h"
#include "tests/support/card_kinds.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

TEST(CardTables, HoldKeysThatASlotCanProduce) {
    std::set<std::string_view> seen;
    for (const CardTableRow& row : KnownCards()) {
        // Lookups compare strings, so a key must already have the spelling that blob2hex gives.
        EXPECT_EQ(blob2hex(hex2blob(row.historicalBytes)), row.historicalBytes) << row.name;
        // An ATR carries at most 15 historical bytes, which make 30 digits.
        EXPECT_LE(row.historicalBytes.size(), 30u) << row.name;
        EXPECT_TRUE(seen.insert(row.historicalBytes).second) << row.name;
    }
}

TEST(CardTables, AreReplacedOnlyWhenTheSettingChanges) {
    const test::Sandbox sandbox;
    InitializeLibrary();
    // The marker shows whether the tables were filled anew: it survives an unknown setting and
    // goes with a valid one.
    CardOSReg::Insert({{{"aa", &CreateCardOS<ISO7816OS>, "Marker"}}});
    sandbox.Set("CARD_TABLES", "no such set");
    InitializeLibrary();
    EXPECT_EQ(CardOSReg::GetCardName("aa"), "Marker");

    sandbox.Set("CARD_TABLES", "full");
    InitializeLibrary();
    EXPECT_EQ(CardOSReg::GetCardName("aa"), "");
    for (const CardTableRow& row : KnownCards())
        EXPECT_EQ(CardOSReg::GetCreatePointer(row.historicalBytes), row.factory);
}

TEST(CardTables, GiveTheACOSFamilyOfATRListTheACOSCardOS) {
    const test::Sandbox sandbox;
    const auto card = test::PrepareCard(test::FindCardKind("blank-acos"), sandbox.Path());
    InitializeLibrary();
    ASSERT_TRUE(CardOSReg::ReadUserCardsINI(sandbox.Path() + "/ATRList.ini"));
    EXPECT_EQ(CardOSReg::GetCreatePointer(blob2hex(hex2blob(sim::acos::kHistoricalBytes))), &CreateACOS);
}

}  // namespace
}  // namespace tul
