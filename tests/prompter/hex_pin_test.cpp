/*
 * Holds the prompter's reading of a hexadecimal PIN to a table of bytes and to the manager's own
 * conversion, so that the two cannot drift apart.
 */
#include "prompter/hex_pin.h"

#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace {

/// What the manager makes of the same typing.
std::optional<std::string> ManagerPin(const char* typed) {
    try {
        return std::string(tul::AsText(tul::hex2blob(typed)));
    } catch (const tul::BadException&) {
        return std::nullopt;
    }
}

TEST(HexPin, GivesTheBytesThatTheManagerReadsInTheSameTyping) {
    // An odd count of digits gets a zero in front: 123 gives 01 23. Strings that contain a zero
    // byte are built with a length, since a plain literal would end there.
    const struct {
        const char* typed;
        std::optional<std::string> pin;
    } cases[] = {
        {"", std::string()},
        {"31323334", std::string("1234")},
        {"00fF7a", std::string("\x00\xff\x7a", 3)},
        {"123", std::string("\x01\x23")},
        {"000", std::string(2, '\0')},
        {"0x2A5B", std::string("\x2a\x5b")},
        {"0x2A5", std::string("\x02\xa5")},
        {"+1", std::string("\x01")},
        {"12 4", std::nullopt},
        {"0g", std::nullopt},
        {"0X12", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(BytesOfHexPin(row.typed), row.pin) << row.typed;
        EXPECT_EQ(BytesOfHexPin(row.typed), ManagerPin(row.typed)) << row.typed;
    }
}

}  // namespace
