#include "platform/entropy.h"

#include <array>

namespace platform {

std::optional<std::string> NewUuid() {
    std::array<uint8_t, 16> bytes{};
    if (!Entropy::Get().Fill(bytes)) return std::nullopt;
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // RFC 4122: version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // and its variant

    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace platform
