/*
 * Imports an RSA key step by step, with the key so far held in `pending_` between calls. Step 0
 * reads and checks the order, steps 1 to 7 each fill in one number, and step 8 repeats the slot
 * and hands out the finished key. A step is taken only right after its predecessor, which
 * `lastStep_` records.
 */
#include "sim/java/rsa_import.h"

namespace sim::java {
namespace {

enum ImportStep : uint8_t { kBegin = 0x00, kExponent = 0x01, kFinish = 0x08 };

constexpr uint8_t kRsaType = 0x01;

/// The numbers of steps 1 to 7.
constexpr Bytes RsaKey::*kImportedParts[] = {&RsaKey::exponent, &RsaKey::modulus, &RsaKey::p, &RsaKey::q,
                                             &RsaKey::qInverse, &RsaKey::dP,      &RsaKey::dQ};

}  // namespace

KeyOrder KeyOrder::Take(uint8_t slot, Cursor& in) {
    const KeyOrder order{.slot = slot, .bits = in.U16(), .pin = in.U8()};
    in.Expect({order.pin});
    return order;
}

std::optional<RsaImport::Key> RsaImport::Step(const Command& command,
                                              const std::function<void(const KeyOrder&)>& check) {
    // Taken out before the first check, so a refusal further down leaves nothing to resume. Only
    // an accepted step puts it back.
    std::optional<Key> import = std::exchange(pending_, std::nullopt);
    const uint8_t step = command.p2;
    const uint8_t previous = std::exchange(lastStep_, step);
    Require(command.p1 == kRsaType && step <= kFinish, sw::WrongParameters);
    Cursor in(command.data);
    if (step == kBegin) {
        const KeyOrder order = KeyOrder::Take(in.U8(), in);
        in.ExpectEnd();
        check(order);
        pending_ = Key{order, {.exponent = Hex("010001")}};
        return std::nullopt;
    }

    // Step 2 may follow step 0 directly, because the order has already set the exponent to 010001.
    const bool skipsExponent = previous == kBegin && step == kExponent + 1;
    Require(import && (step == previous + 1 || skipsExponent), sw::ConditionsNotMet);
    // Rounded up to whole bytes: 1023 bits give 128.
    const size_t modulusSize = (import->order.bits + 7) / 8;
    RsaKey& key = import->key;
    if (step != kFinish) {
        Require(!command.data.empty() && command.data.size() <= modulusSize, sw::WrongLength);
        key.*kImportedParts[step - 1] = command.data;
        pending_ = std::move(import);
        return std::nullopt;
    }

    in.Expect({import->order.slot});
    in.ExpectEnd();
    Require(key.modulus.size() == modulusSize && key.modulus.front() != 0 && key.IsConsistent(), sw::WrongData);
    return import;
}

}  // namespace sim::java
