#pragma once

#include <optional>
#include <utility>

#include "sim/core/bytes.h"
#include "sim/core/status.h"

namespace sim {

namespace cla {
inline constexpr uint8_t Iso = 0x00;
inline constexpr uint8_t Proprietary = 0x80;
inline constexpr uint8_t SecuredBit = 0x04;
inline constexpr uint8_t ChainingBit = 0x10;
}  // namespace cla

/// Instructions of ISO 7816-4, -8 and -9.
namespace ins {
inline constexpr uint8_t Verify = 0x20;
inline constexpr uint8_t ManageSecurityEnvironment = 0x22;
inline constexpr uint8_t ChangeReferenceData = 0x24;
inline constexpr uint8_t PerformSecurityOperation = 0x2A;
inline constexpr uint8_t ResetRetryCounter = 0x2C;
inline constexpr uint8_t ExternalAuthenticate = 0x82;
inline constexpr uint8_t GetChallenge = 0x84;
inline constexpr uint8_t Select = 0xA4;
inline constexpr uint8_t ReadBinary = 0xB0;
inline constexpr uint8_t ReadRecord = 0xB2;
inline constexpr uint8_t GetResponse = 0xC0;
inline constexpr uint8_t GetData = 0xCA;
inline constexpr uint8_t UpdateBinary = 0xD6;
inline constexpr uint8_t UpdateRecord = 0xDC;
inline constexpr uint8_t CreateFile = 0xE0;
inline constexpr uint8_t AppendRecord = 0xE2;
inline constexpr uint8_t DeleteFile = 0xE4;
}  // namespace ins

inline constexpr size_t kShortLeMax = 256;

struct Command {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    Bytes data{};
    /// The number of bytes asked for: Le 00 is 256.
    std::optional<size_t> le{};
    bool extended = false;

    /// Refuses with `sw::WrongLength` whatever is not one of the four cases, in short or extended form.
    static Command Parse(ByteView apdu);

    Bytes Header() const { return {cla, ins, p1, p2}; }
    uint16_t P1P2() const { return static_cast<uint16_t>(p1 << 8 | p2); }
    bool Is(uint8_t classByte, uint8_t instruction) const { return cla == classByte && ins == instruction; }
};

/// `return {};` is a plain success and `return data;` a success with data.
struct Answer {
    Answer(Bytes answerData = {}, uint16_t statusWord = sw::Ok) : data(std::move(answerData)), status(statusWord) {}
    static Answer Status(uint16_t statusWord) { return {{}, statusWord}; }

    Bytes Encode() const { return Join({data, BigEndian16(status)}); }

    Bytes data;
    uint16_t status;
};

}  // namespace sim
