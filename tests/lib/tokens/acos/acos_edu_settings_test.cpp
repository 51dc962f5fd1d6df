/*
 * Checks that the EDU settings give the simulated cards' values until a setting replaces them, and
 * that a bad access code raises an error naming the setting.
 */
#include "lib/tokens/acos/acos_edu_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/acos/issued_cards.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using test::CardErrorOf;

TEST(AcosEduSettings, HoldTheValuesOfTheCardsUnlessSetOtherwise) {
    test::Sandbox sandbox;
    EXPECT_EQ(AcosEduAccessCode(), hex2blob(sim::acos::edu::kAccessCode));
    EXPECT_EQ(AcosEduTransportValue(), hex2blob(sim::acos::edu::kTransportValue));
    EXPECT_EQ(AcosEduInitialPin(), hex2blob(sim::acos::edu::kInitialPin));

    sandbox.Set("ACOS_EDU_ACCESS_CODE", "0102030405060708");
    EXPECT_EQ(AcosEduAccessCode(), hex2blob("0102030405060708"));
    // A value that the card cannot take is refused, and not shown.
    for (const char* wrong : {"0102", "zz0203040506070809", "010203040506070809"}) {
        // The second value has eight good bytes after a pair that is not hex, so it would pass if
        // the bad pair were merely skipped.
        sandbox.Set("ACOS_EDU_ACCESS_CODE", wrong);
        const std::string error = CardErrorOf([] { AcosEduAccessCode(); });
        EXPECT_EQ(error, "bad setting ACOS_EDU_ACCESS_CODE, ACOSeduProfile::Settings, 0");
    }
}

}  // namespace
}  // namespace tul
