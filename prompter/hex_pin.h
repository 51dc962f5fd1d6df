#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The bytes that a PIN typed in hexadecimal spells, two digits a byte, in either case; nothing for text of an odd
/// length or with a character that is no hexadecimal digit.
std::optional<std::string> BytesOfHexPin(std::string_view text);
