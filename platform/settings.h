#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "platform/service.h"

namespace platform {

/// The key that holds the product's own values.
inline constexpr std::string_view kProductKey = "Software\\quorrelvantix\\kelvarin";

/// Named values under key paths, both matched without regard to case. Every read sees the latest write.
class Settings : public Service<Settings> {
public:
    static Settings& Native();

    /// The user's own value, else the machine's.
    virtual std::optional<std::string> Read(std::string_view key, std::string_view name) = 0;

    /// Stores one value atomically and leaves all else as it is. Nobody else can read the user's values, so that is
    /// where card administration keys go. False if the caller may not write, or the value can't be stored faithfully.
    [[nodiscard]] virtual bool Write(Scope scope, std::string_view key, std::string_view name,
                                     std::string_view value) = 0;

    /// A decimal, or after "0x" hexadecimal, number of 32 bits. Any other value counts as missing.
    std::optional<uint32_t> ReadNumber(std::string_view key, std::string_view name);
};

/// A value of the product's key.
inline std::optional<std::string> TextSetting(std::string_view name) {
    return Settings::Get().Read(kProductKey, name);
}
inline std::optional<uint32_t> NumberSetting(std::string_view name) {
    return Settings::Get().ReadNumber(kProductKey, name);
}

}  // namespace platform
