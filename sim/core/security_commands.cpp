/*
 * Carries out the commands that present and change PINs and that use keys. The PINs and what has
 * been verified live in pins_, the keys in keys_, and the key selected for each purpose in
 * chosenKeys_. A cryptographic operation takes two commands: ManageSecurityEnvironment stores a
 * key reference, then PerformSecurityOperation fetches the key through ChosenKey, which checks its
 * access condition. A handler that returns has succeeded; failures leave as a Refusal with the
 * status word.
 */
#include <algorithm>

#include "sim/core/application.h"

namespace sim {
namespace {

enum ChangeMode : uint8_t { kOldAndNewValue = 0x00, kNewValueOnly = 0x01 };
enum ResetFlags : uint8_t { kWithoutNewValue = 0x01, kWithoutResettingCode = 0x02 };

}  // namespace

Answer Application::Verify(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    if (command.data.empty()) {
        // Without data the command only asks for the state and presents no value. The blocked case
        // goes first so that it answers 6983 and not a count of tries.
        Require(pins_.At(command.p2).triesLeft > 0, sw::Blocked);
        Require(pins_.IsVerified(command.p2), pins_.TriesStatus(command.p2));
    } else {
        pins_.Verify(command.p2, command.data);
    }
    return {};
}

/// Verifies the first of two values that come without a separator, and returns the second.
Bytes Application::VerifyFront(uint8_t reference, ByteView values) {
    const Pin& pin = pins_.At(reference);
    // Two values that fill two fields of the longest length, as filled PINs come, are those fields: a longer
    // value that begins with the PIN is not the PIN.
    const bool inFields = pin.fill && values.size() == 2 * pin.maxLength;
    // For a stored PIN of 4 bytes and 9 bytes of data, the first 4 are verified and the other 5
    // returned. The minimum keeps the split inside data shorter than the PIN. Outside of fields,
    // fill bytes that follow the first value are counted as part of it; without a fill byte the
    // comparison below is false at once.
    size_t length =
        inFields ? pin.maxLength : std::min(pin.format2 ? kFormat2BlockSize : pin.value.size(), values.size());
    while (!inFields && length < values.size() && values[length] == pin.fill) ++length;
    pins_.Verify(reference, values.first(length));
    return Join({values.subspan(length)});
}

Answer Application::ChangeReferenceData(const Command& command) {
    Require(!command.data.empty(), sw::WrongLength);
    if (command.p1 == kOldAndNewValue) {
        // VerifyFront runs before Set is entered, so a wrong old value leaves the PIN as it was.
        pins_.Set(command.p2, VerifyFront(command.p2, command.data));
        return {};
    }
    Require(command.p1 == kNewValueOnly, sw::WrongParameters);
    // A PIN without an unblocker is named twice here, which adds no further demand.
    pins_.Demand(Access::After({command.p2, pins_.At(command.p2).unblocker.value_or(command.p2)}));
    pins_.Set(command.p2, command.data);
    return {};
}

Answer Application::ResetRetryCounter(const Command& command) {
    // The two flags combine: 0 brings the resetting code and a new value, 1 the code alone, 2 the
    // new value alone, and 3 no data at all.
    Require(command.p1 <= (kWithoutNewValue | kWithoutResettingCode), sw::WrongParameters);
    Pin& pin = pins_.At(command.p2);
    Require(pin.unblocker.has_value(), sw::NotAuthorised);

    Bytes newValue = command.data;
    if ((command.p1 & kWithoutResettingCode) == 0) {
        Require(!command.data.empty(), sw::WrongLength);
        newValue = VerifyFront(*pin.unblocker, command.data);
    }
    // Checked in every mode. With flag 2 no code came in this command, so the unblocker must have
    // been verified by an earlier one.
    pins_.Demand(Access::After({*pin.unblocker}));
    if (command.p1 & kWithoutNewValue) {
        // Whatever remains after the code would be a new value, which this mode excludes. The PIN
        // then goes through the same Set with its present value.
        Require(newValue.empty(), sw::WrongLength);
        newValue = pin.value;
    }
    pins_.Set(command.p2, newValue);
    return {};
}

Answer Application::GetChallenge(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty() && command.le, sw::WrongLength);
    return RandomBytes(*command.le);
}

KeySlot& Application::KeyAt(uint8_t reference) {
    // Tested first so that an unknown reference answers 6A88 and does not surface as the exception
    // of `at`.
    Require(keys_.contains(reference), sw::ReferenceNotFound);
    return keys_.at(reference);
}

Answer Application::ManageSecurityEnvironment(const Command& command) {
    Require(command.p1 == dialect_.chooseKeyP1, sw::WrongParameters);
    Require(command.p2 == mse::Signature || command.p2 == mse::Confidentiality, sw::WrongParameters);
    // The old choice goes before the data is parsed, so after a failed command no key is chosen
    // and a following operation answers 6985 instead of using the previous key.
    chosenKeys_.erase(command.p2);
    const TlvList choice(command.data);
    const auto reference =
        static_cast<uint8_t>(choice.Number(choice.Has(mse::PrivateKeyTag) ? mse::PrivateKeyTag : mse::SecretKeyTag, 1));
    // Called only to refuse an unknown reference before it is stored.
    KeyAt(reference);
    chosenKeys_[command.p2] = reference;
    return {};
}

const KeySlot& Application::ChosenKey(uint8_t purpose) {
    Require(chosenKeys_.contains(purpose), sw::ConditionsNotMet);
    const KeySlot& key = KeyAt(chosenKeys_[purpose]);
    // The condition is tested at each use and not when the key is chosen, so the order of choosing
    // a key and verifying the PIN does not matter.
    pins_.Demand(key.use);
    return key;
}

Answer Application::PerformSecurityOperation(const Command& command) {
    const uint16_t operation = command.P1P2();
    Require(operation == pso::Sign || operation == pso::Decipher || operation == pso::Encipher, sw::WrongParameters);
    const KeySlot& key = ChosenKey(operation == pso::Sign ? mse::Signature : mse::Confidentiality);

    if (key.rsa && operation != pso::Encipher) {
        Cursor in(command.data);
        // The leading byte of the data is the padding indicator in this dialect; it is dropped
        // without a look at its value, and the rest is the cryptogram.
        if (operation == pso::Decipher && dialect_.paddingIndicator) in.U8();
        return key.rsa->Apply(in.TakeRest());
    }
    if (key.ec && operation == pso::Sign) return key.ec->Sign(command.data);
    // Combinations not served above arrive here too, such as enciphering with a slot that has only
    // an RSA key, and are refused for want of a secret key.
    Require(key.secret && operation != pso::Sign, sw::ConditionsNotMet);
    const Direction direction = operation == pso::Encipher ? Direction::Encrypt : Direction::Decrypt;
    return Ecb(key.secret->cipher, direction, key.secret->value, command.data);
}

}  // namespace sim
