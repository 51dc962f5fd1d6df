#include "prompter/hex_pin.h"

#include <gtest/gtest.h>

namespace {

TEST(HexPin, GivesTheBytesThatItsDigitsSpellAndNothingForOtherText) {
    const struct {
        const char* typed;
        std::optional<std::string> pin;
    } cases[] = {
        {"", std::string()},
        {"31323334", std::string("1234")},
        {"00fF7a", std::string("\x00\xff\x7a", 3)},
        {"123", std::nullopt},
        {"12 4", std::nullopt},
        {"0g", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const auto& row : cases) EXPECT_EQ(BytesOfHexPin(row.typed), row.pin) << row.typed;
}

}  // namespace
