#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The bytes that a PIN typed in hexadecimal spells, as the manager reads it: digits of either case after an optional
/// "0x", "-0x", "+" or "-", right-aligned in (length of the text + 1) / 2 bytes, one byte less after "0x", so that an
/// odd leading digit makes a byte of its own. Nothing for text with any other character.
std::optional<std::string> BytesOfHexPin(std::string_view text);
