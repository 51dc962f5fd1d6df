#include "lib/cards/pin/pin_scheme.h"

#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr size_t kBlockSize = 8;
constexpr size_t kMaxDigits = 14;
constexpr uint8_t kFormat2 = 0x20;

}  // namespace

Blob FilledPin(Blob pin, size_t size, uint8_t fill) {
    pin.resize(size, fill);
    return pin;
}

Blob Format2PinBlock(const Blob& pin) {
    const bool digitsOnly = std::all_of(pin.begin(), pin.end(), [](uint8_t c) { return c >= '0' && c <= '9'; });
    if (pin.size() > kMaxDigits || !digitsOnly) throw PinLenRangeException("wrong PIN length", "Format2PinBlock");

    const auto nibble = [&](size_t index) { return index < pin.size() ? pin[index] - '0' : 0x0F; };
    Blob block{static_cast<uint8_t>(kFormat2 | pin.size())};
    for (size_t i = 0; block.size() < kBlockSize; i += 2) {
        block.push_back(static_cast<uint8_t>(nibble(i) << 4 | nibble(i + 1)));
    }
    return block;
}

}  // namespace tul
