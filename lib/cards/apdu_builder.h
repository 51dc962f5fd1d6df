#pragma once

#include "lib/core/blob.h"

namespace tul {

/// The layout of a short command.
namespace apdu {
inline constexpr size_t kCla = 0;
inline constexpr size_t kIns = 1;
inline constexpr size_t kP1 = 2;
inline constexpr size_t kP2 = 3;
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kMaxData = 255;
}  // namespace apdu

/// The headers of the ISO 7816-8 security operations, class 00, that many cards take as they stand.
namespace iso7816 {
inline constexpr char kDecipher[] = "002a8086";          // PERFORM SECURITY OPERATION: DECIPHER
inline constexpr char kComputeSignature[] = "002a9e9a";  // PERFORM SECURITY OPERATION: COMPUTE DIGITAL SIGNATURE
inline constexpr char kSetSignatureKey[] = "002241b6";   // MANAGE SECURITY ENVIRONMENT: SET, template DST
inline constexpr char kSetCipherKey[] = "002241b8";      // MANAGE SECURITY ENVIRONMENT: SET, template CT
}  // namespace iso7816

/// The header and, unless the data are empty, the low byte of their length and the data.
Blob ShortCommand(const Blob& header, const Blob& data);

/// Builds short ISO 7816-4 commands of one class byte.
class APDUBuilder {
public:
    explicit APDUBuilder(uint8_t cla = 0x00) : cla_(cla) {}

    Blob MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data = {}) const;
    Blob MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data, uint8_t le) const;
    Blob MakeReadRecordAPDU(uint8_t p1, uint8_t p2, uint8_t le) const;

    // Data that no short command holds are a PinLenRangeException: a VERIFY whose Lc wrapped to 0 could succeed.
    Blob MakeVerifyAPDU(uint8_t p2, const Blob& pin) const;
    Blob MakeChangePinAPDU(uint8_t p1, uint8_t p2, const Blob& data) const;
    Blob MakeResetRetryCounterAPDU(uint8_t p1, uint8_t p2, const Blob& data) const;

private:
    Blob MakePinAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data) const;

    uint8_t cla_;
};

}  // namespace tul
