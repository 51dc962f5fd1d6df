#include "sim/core/pin.h"

#include <algorithm>

#include "sim/core/status.h"

namespace sim {
namespace {

Bytes WithoutFill(const Pin& pin, ByteView value) {
    while (!value.empty() && value.back() == pin.fill) value = value.first(value.size() - 1);
    return Join({value});
}

}  // namespace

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
    Require(pin.triesLeft > 0, sw::Blocked);
    --pin.triesLeft;
    Require(WithoutFill(pin, value) == pin.value, TriesStatus(reference));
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
