/*
 * Puts together short commands as bytes: the header, then the length and the data if there are
 * any, then Le if one is asked for. The builder's methods all end in ShortCommand and differ in
 * the instruction byte and in what they check. Commands that carry a PIN pass through MakePinAPDU,
 * which tests the length before anything is built. The builder keeps only its class byte, so one
 * object can make any number of commands.
 */
#include "lib/cards/apdu_builder.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr uint8_t kVerify = 0x20;
constexpr uint8_t kChangeReferenceData = 0x24;
constexpr uint8_t kResetRetryCounter = 0x2C;
constexpr uint8_t kReadRecord = 0xB2;

}  // namespace

// The offset goes in with its high byte first: offset 0123 and le 10, both hexadecimal, give 00 B0
// 01 23 10.
Blob iso7816::ReadBinary(uint16_t offset, uint8_t le) {
    Blob command = hex2blob(kReadBinary);
    command[apdu::kP1] = static_cast<uint8_t>(offset >> 8);
    command[apdu::kP2] = static_cast<uint8_t>(offset);
    return command + Blob{le};
}

Blob ShortCommand(const Blob& header, const Blob& data) {
    if (data.empty()) return header;
    // One byte holds lengths up to 255; 256 would become 00, so callers must bound the data
    // themselves.
    return header + Blob{static_cast<uint8_t>(data.size())} + data;
}

Blob APDUBuilder::MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data) const {
    return ShortCommand({cla_, ins, p1, p2}, data);
}

Blob APDUBuilder::MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data, uint8_t le) const {
    // With empty data there is no Lc, and Le directly follows the header as the fifth byte.
    return MakeAPDU(ins, p1, p2, data) + Blob{le};
}

Blob APDUBuilder::MakeReadRecordAPDU(uint8_t p1, uint8_t p2, uint8_t le) const {
    return MakeAPDU(kReadRecord, p1, p2, {}, le);
}

Blob APDUBuilder::MakeVerifyAPDU(uint8_t p2, const Blob& pin) const {
    return MakePinAPDU(kVerify, 0x00, p2, pin);
}

Blob APDUBuilder::MakeChangePinAPDU(uint8_t p1, uint8_t p2, const Blob& data) const {
    return MakePinAPDU(kChangeReferenceData, p1, p2, data);
}

Blob APDUBuilder::MakeResetRetryCounterAPDU(uint8_t p1, uint8_t p2, const Blob& data) const {
    return MakePinAPDU(kResetRetryCounter, p1, p2, data);
}

Blob APDUBuilder::MakePinAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data) const {
    // 255 bytes still pass, with FF as Lc. Empty data pass too and give the bare four-byte header.
    if (data.size() > apdu::kMaxData) throw PinLenRangeException("wrong PIN length", "APDUBuilder::MakePinAPDU");
    return MakeAPDU(ins, p1, p2, data);
}

}  // namespace tul
