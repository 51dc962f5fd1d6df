#include "prompter/hex_pin.h"

#include <cctype>

std::optional<std::string> BytesOfHexPin(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (const char digit : text.substr(i, 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(digit))) return std::nullopt;
            value =
                value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(digit))
                                                       ? digit - '0'
                                                       : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}
