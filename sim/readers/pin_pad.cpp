/*
 * Simulates a reader's PIN pad: it takes a PIN structure from the caller, puts scripted entries
 * into the command it contains and sends that to the card. Control sorts the requests: direct
 * features do this in one step, while start and finish features store the structure first and send
 * the command at the finish, with key polls in between. Refusals raised on the way become two
 * status bytes in Enter, so the caller sees them like a card's answer.
 */
#include "sim/readers/pin_pad.h"

#include <algorithm>

namespace sim {
namespace {

enum Feature : uint8_t {
    kVerifyStart = 1,
    kVerifyFinish = 2,
    kModifyStart = 3,
    kModifyFinish = 4,
    kKeyPressed = 5,
    kVerifyDirect = 6,
    kModifyDirect = 7,
};
enum Key : uint8_t { kDigitKey = 0x2B, kOkKey = 0x0D, kCancelKey = 0x1B, kTimeoutKey = 0x40 };
enum Outcome : uint16_t {
    kTimedOut = 0x6400,
    kCancelled = 0x6401,
    kNotConfirmed = 0x6402,
    kWrongPinLength = 0x6403,
    kBadStructure = 0x6B80,
};
enum ConfirmFlags : uint8_t { kConfirmNewPin = 0x01, kEnterOldPin = 0x02 };

// A feature's control code is this base plus its number, so direct verification is 42330006.
constexpr uint32_t kControlCodeBase = 0x42330000;
constexpr size_t kHeaderSize = 4;

// Offsets in PIN_VERIFY and PIN_MODIFY.
constexpr size_t kVerifyLimits = 5;
constexpr size_t kVerifyDataLength = 15;
constexpr size_t kModifyOldOffset = 5;
constexpr size_t kModifyNewOffset = 6;
constexpr size_t kModifyLimits = 7;
constexpr size_t kModifyConfirm = 9;
constexpr size_t kModifyDataLength = 20;

// The order is visible to callers through Features, which is the only difference between
// DirectFirst and DirectLast.
Bytes FeaturesOf(PinPad::Mode mode) {
    Bytes direct{kVerifyDirect, kModifyDirect};
    Bytes startFinish{kVerifyStart, kVerifyFinish, kModifyStart, kModifyFinish, kKeyPressed};
    switch (mode) {
        case PinPad::Mode::Direct:
            return direct;
        case PinPad::Mode::StartFinish:
            return startFinish;
        case PinPad::Mode::DirectFirst:
            return Join({direct, startFinish});
        case PinPad::Mode::DirectLast:
            return Join({startFinish, direct});
    }
    return {};
}

// Reads from the last byte down to the first. The bytes 08 04 give 0408, which NextEntry takes as
// at least 4 and at most 8 characters.
uint32_t LittleEndian(ByteView structure, size_t offset, size_t size) {
    Require(structure.size() >= offset + size, kBadStructure);
    uint32_t value = 0;
    while (size-- > 0) value = value << 8 | structure[offset + size];
    return value;
}

/// The caller's command, into which PINs are put.
class CommandTemplate {
public:
    // The structure holds a length of four bytes and then the command, which must fill the rest
    // exactly. From 00 20 00 01 08 and eight filler bytes, 13 in all, the first four become the
    // header, the 08 is skipped and the eight become the data. Encode works out the length byte
    // anew.
    CommandTemplate(ByteView structure, size_t lengthOffset) {
        const size_t length = LittleEndian(structure, lengthOffset, 4);
        const ByteView apdu = structure.subspan(lengthOffset + 4);
        Require(apdu.size() == length && length >= kHeaderSize, kBadStructure);
        header_ = Join({apdu.first(kHeaderSize)});
        if (length > kHeaderSize) data_ = Join({apdu.subspan(kHeaderSize + 1)});
        hasFiller_ = !data_.empty();
    }

    // With filler, the PIN overwrites it at the offset and the bytes beyond stay: six digits over
    // eight filler bytes leave the last two. Without filler the offset is ignored and PINs are
    // appended in the order of the calls.
    void Put(const Bytes& pin, size_t offset) {
        if (!hasFiller_) return Append(data_, pin);
        Require(offset + pin.size() <= data_.size(), kBadStructure);
        std::copy(pin.begin(), pin.end(), std::span(data_).subspan(offset).begin());
    }

    Bytes Encode() const { return Join({header_, Bytes{static_cast<uint8_t>(data_.size())}, data_}); }

private:
    Bytes header_;
    Bytes data_;
    bool hasFiller_;
};

}  // namespace

// Each entry is the feature number, the length 4 and the control code in big-endian order, such as
// 06 04 42 33 00 06.
Bytes PinPad::Features() const {
    Bytes list;
    for (const uint8_t feature : FeaturesOf(mode_)) {
        Append(list, Join({Bytes{feature, 4}, BigEndian16(kControlCodeBase >> 16), BigEndian16(feature)}));
    }
    return list;
}

std::optional<Bytes> PinPad::Control(uint32_t code, ByteView input, Card& card) {
    const Bytes features = FeaturesOf(mode_);
    // A code below the base wraps round to a large unsigned number and so matches no feature.
    const auto feature = std::find(features.begin(), features.end(), code - kControlCodeBase);
    if (feature == features.end()) return std::nullopt;

    switch (*feature) {
        case kVerifyDirect:
        case kModifyDirect:
            structure_ = Join({input});
            enteredDirectly_ = true;
            return Enter(*feature == kModifyDirect, card);
        case kVerifyStart:
        case kModifyStart:
            structure_ = Join({input});
            awaitedFinish_ = *feature == kModifyStart ? kModifyFinish : kVerifyFinish;
            polls_ = 0;
            return Bytes{};
        case kKeyPressed:
            if (!awaitedFinish_) return std::nullopt;
            return NextKey();
        default:
            // The awaited finish is cleared whether or not this is the right one. After a verify
            // start, a modify finish is refused, and so is a verify finish that follows it.
            if (std::exchange(awaitedFinish_, std::nullopt) != *feature) return std::nullopt;
            enteredDirectly_ = false;
            return Enter(*feature == kModifyFinish, card);
    }
}

/// Each entry shows as one digit and then its closing key.
Bytes PinPad::NextKey() {
    // Polls 0 and 1 belong to the first entry, 2 and 3 to the second. The entries are only looked
    // at here; the finish takes them from the queue.
    const size_t entry = polls_ / 2;
    const bool closing = polls_++ % 2 == 1;
    if (entry >= entries_.size()) return {kTimeoutKey};
    if (!closing) return {kDigitKey};
    return {entries_[entry] ? kOkKey : kCancelKey};
}

// The command is built before anything is sent, so an entry that is cancelled, late or of the
// wrong length does not reach the card. A timeout comes back as 64 00, and a card that gives no
// answer as empty bytes.
Bytes PinPad::Enter(bool modify, Card& card) {
    try {
        return card.Transmit(modify ? ModifyCommand() : VerifyCommand()).value_or(Bytes{});
    } catch (const Refusal& refusal) {
        return BigEndian16(refusal.status);
    }
}

Bytes PinPad::VerifyCommand() {
    CommandTemplate command(structure_, kVerifyDataLength);
    command.Put(NextEntry(static_cast<uint16_t>(LittleEndian(structure_, kVerifyLimits, 2))), 0);
    return command.Encode();
}

// Entries are taken in the order old PIN, new PIN, confirmation, with the first and last only if
// their flags are set. The old PIN is also put first, which decides the layout when the command
// has no filler.
Bytes PinPad::ModifyCommand() {
    CommandTemplate command(structure_, kModifyDataLength);
    const auto limits = static_cast<uint16_t>(LittleEndian(structure_, kModifyLimits, 2));
    // The template has already required at least 24 bytes, so the flag and offset positions lie
    // within the structure.
    if (structure_[kModifyConfirm] & kEnterOldPin) command.Put(NextEntry(limits), structure_[kModifyOldOffset]);
    const Bytes newPin = NextEntry(limits);
    if (structure_[kModifyConfirm] & kConfirmNewPin) Require(NextEntry(limits) == newPin, kNotConfirmed);
    command.Put(newPin, structure_[kModifyNewOffset]);
    return command.Encode();
}

/// The limits have the least length in their high byte and the greatest in their low byte.
Bytes PinPad::NextEntry(uint16_t lengthLimits) {
    Require(!entries_.empty(), kTimedOut);
    const std::optional<std::string> entry = entries_.front();
    // The entry is used up before it is judged, so a cancelled one or one of the wrong length is
    // not offered again.
    entries_.pop_front();
    Require(entry.has_value(), kCancelled);
    Require(entry->size() >= lengthLimits / 256U && entry->size() <= lengthLimits % 256U, kWrongPinLength);
    return Ascii(*entry);
}

}  // namespace sim
