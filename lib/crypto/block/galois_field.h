#pragma once

#include <cstdint>

namespace tul::bc {

/// The product in GF(2^8) modulo `polynomial`. No branch depends on the factors.
constexpr uint8_t GaloisMultiply(uint8_t a, uint8_t b, unsigned polynomial) {
    unsigned product = 0;
    for (int bit = 7; bit >= 0; --bit) {
        product = (product << 1) ^ ((product >> 7) * polynomial) ^ (((b >> bit) & 1u) * a);
    }
    return static_cast<uint8_t>(product);
}

}  // namespace tul::bc
