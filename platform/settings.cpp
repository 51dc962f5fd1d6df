#include "platform/settings.h"

#include <charconv>

namespace platform {

std::optional<uint32_t> Settings::ReadNumber(std::string_view key, std::string_view name) {
    const std::optional<std::string> text = Read(key, name);
    if (!text) return std::nullopt;

    const bool hexadecimal = text->starts_with("0x") || text->starts_with("0X");
    const char* end = text->data() + text->size();
    uint32_t number = 0;
    const auto parsed = std::from_chars(text->data() + (hexadecimal ? 2 : 0), end, number, hexadecimal ? 16 : 10);
    if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return number;
}

}  // namespace platform
