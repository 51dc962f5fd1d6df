#include "sim/core/pin.h"

#include <algorithm>

#include "sim/core/status.h"

namespace sim {

Logins Pins::Held() const {
    Logins held;
    for (const uint8_t reference : verified_) held.insert({Bytes{}, reference});
    return held;
}
namespace {

Bytes WithoutFill(const Pin& pin, ByteView value) {
    if (pin.format2) return Format2Digits(value);
    while (!value.empty() && value.back() == pin.fill) value = value.first(value.size() - 1);
    return Join({value});
}

}  // namespace

Bytes Format2Digits(ByteView block) {
    constexpr uint8_t kControl = 0x20;
    Require(block.size() == kFormat2BlockSize && (block[0] & 0xF0) == kControl, sw::WrongData);
    const size_t count = block[0] & 0x0F;
    Require(count >= 4 && count <= 12, sw::WrongData);
    Bytes digits;
    for (size_t nibble = 0; nibble < 2 * (kFormat2BlockSize - 1); ++nibble) {
        const uint8_t value = nibble % 2 == 0 ? block[1 + nibble / 2] >> 4 : block[1 + nibble / 2] & 0x0F;
        if (nibble < count) {
            Require(value <= 9, sw::WrongData);
            digits.push_back(static_cast<uint8_t>('0' + value));
        } else {
            Require(value == 0x0F, sw::WrongData);
        }
    }
    return digits;
}

bool Pin::Assign(ByteView field) {
    Bytes newValue = WithoutFill(*this, field);
    if (newValue.size() < minLength || newValue.size() > maxLength) return false;
    value = std::move(newValue);
    return true;
}

Pin& Pins::At(uint8_t reference) {
    Require(pins_.contains(reference), sw::ReferenceNotFound);
    return pins_.at(reference);
}

void Pins::Verify(uint8_t reference, ByteView value) {
    Pin& pin = At(reference);
    LogOut(reference);
    const Bytes presented = WithoutFill(pin, value);
    Require(pin.triesLeft > 0, sw::Blocked);
    --pin.triesLeft;
    Require(presented == pin.value, TriesStatus(reference));
    pin.triesLeft = pin.maxTries;
    LogIn(reference);
}

void Pins::Set(uint8_t reference, ByteView value) {
    Pin& pin = At(reference);
    Require(pin.Assign(value), sw::WrongLength);
    pin.triesLeft = pin.maxTries;
}

uint16_t Pins::TriesStatus(uint8_t reference) {
    return sw::TriesLeft | std::min<uint8_t>(At(reference).triesLeft, 0x0F);
}

void Pins::Demand(const Access& access) const {
    const auto verified = [this](uint8_t reference) { return IsVerified(reference); };
    Require(access.always || std::any_of(access.pins.begin(), access.pins.end(), verified), sw::NotAuthorised);
}

}  // namespace sim
