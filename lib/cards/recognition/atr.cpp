#include "lib/cards/recognition/atr.h"

#include <bit>

#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr size_t kFormatByte = 1;
constexpr uint8_t kHistoricalCount = 0x0F;
constexpr uint8_t kInterfaceBytesPresent = 0xF0;
constexpr uint8_t kTdPresent = 0x80;

struct CardName {
    std::string_view atr;
    std::string_view name;
    std::string_view mask;  ///< The bits of the card's ATR that count; all where it is left out.
};

constexpr CardName kCardNames[] = {
    {"3b6500002905010201", "ActivCard Gold Cyberflex Access V4 64K SM 2.1"},
    {"3B6400FF806200A2", "JCOP20", "ffff00ffffff00ff"},
};

Blob Masked(Blob atr, const Blob& mask) {
    for (size_t i = 0; i < std::min(atr.size(), mask.size()); ++i) atr[i] &= mask[i];
    return atr;
}

}  // namespace

Blob GetHistoricalBytes(const Blob& atr) {
    if (atr.size() <= kFormatByte) return {};

    // T0 and each TD announce the next group of interface bytes, of which a TD is the last.
    size_t last = kFormatByte;
    for (bool more = true; more;) {
        const uint8_t present = atr[last] & kInterfaceBytesPresent;
        more = present & kTdPresent;
        last += std::popcount(present);
        if (last >= atr.size()) return {};
    }

    const size_t count = atr[kFormatByte] & kHistoricalCount;
    return last + count < atr.size() ? atr.slice(last + 1, count) : Blob();
}

std::string_view GetCardNameByATR(const Blob& atr) {
    for (const CardName& row : kCardNames) {
        if (Masked(atr, hex2blob(row.mask)) == hex2blob(row.atr)) return row.name;
    }
    return {};
}

}  // namespace tul
