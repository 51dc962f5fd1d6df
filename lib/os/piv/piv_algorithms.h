#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

/// The algorithms of a PIV application (NIST SP 800-78) that cards take, and the sizes of its RSA keys.
namespace tul::piv {

namespace algorithm {
inline constexpr uint8_t TripleDES = 0x00;
inline constexpr uint8_t TwoKeyTripleDES = 0x01;
inline constexpr uint8_t RSA1024 = 0x06;
inline constexpr uint8_t RSA2048 = 0x07;
}  // namespace algorithm

struct RsaKeySize {
    size_t bits;
    uint8_t algorithm;
};

/// Smallest first. A card may take fewer of them (PivOS::GetRSAKeySizeRange).
inline constexpr RsaKeySize kRsaKeySizes[] = {
    {1024, algorithm::RSA1024},
    {2048, algorithm::RSA2048},
};

/// The sizes alone, in the same order.
inline constexpr auto kRsaKeyBits = [] {
    std::array<size_t, std::size(kRsaKeySizes)> bits{};
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = kRsaKeySizes[i].bits;
    return bits;
}();
inline constexpr size_t kSmallestRsaKey = kRsaKeyBits.front();
inline constexpr size_t kLargestRsaKey = kRsaKeyBits.back();

constexpr bool IsRsaAlgorithm(uint8_t algorithm) {
    for (const RsaKeySize& size : kRsaKeySizes) {
        if (size.algorithm == algorithm) return true;
    }
    return false;
}

constexpr bool IsRsaKeySize(size_t bits) {
    for (const RsaKeySize& size : kRsaKeySizes) {
        if (size.bits == bits) return true;
    }
    return false;
}

/// The algorithm of a key of that size; that of the largest for a size that no row has.
constexpr uint8_t AlgorithmForSize(size_t bits) {
    for (const RsaKeySize& size : kRsaKeySizes) {
        if (size.bits == bits) return size.algorithm;
    }
    return kRsaKeySizes[std::size(kRsaKeySizes) - 1].algorithm;
}

}  // namespace tul::piv
