#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/service.h"

namespace platform {

class Entropy : public Service<Entropy> {
public:
    static Entropy& Native();

    /// Fills all of `out` from the system's random source, or returns false.
    [[nodiscard]] virtual bool Fill(std::span<uint8_t> out) = 0;
};

/// A random UUID as lower-case hexadecimal groups 8-4-4-4-12; nothing if there is no entropy.
std::optional<std::string> NewUuid();

}  // namespace platform
