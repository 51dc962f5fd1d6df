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
inline constexpr uint8_t GenerateKeyPair = 0x47;
inline constexpr uint8_t ExternalAuthenticate = 0x82;
inline constexpr uint8_t GetChallenge = 0x84;
inline constexpr uint8_t GeneralAuthenticate = 0x87;
inline constexpr uint8_t InternalAuthenticate = 0x88;
inline constexpr uint8_t Select = 0xA4;
inline constexpr uint8_t ReadBinary = 0xB0;
inline constexpr uint8_t ReadRecord = 0xB2;
inline constexpr uint8_t GetResponse = 0xC0;
inline constexpr uint8_t GetData = 0xCA;
inline constexpr uint8_t GetDataObject = 0xCB;
inline constexpr uint8_t UpdateBinary = 0xD6;
inline constexpr uint8_t PutDataObject = 0xDB;
inline constexpr uint8_t UpdateRecord = 0xDC;
inline constexpr uint8_t CreateFile = 0xE0;
inline constexpr uint8_t AppendRecord = 0xE2;
inline constexpr uint8_t DeleteFile = 0xE4;
}  // namespace ins

/// P1 of SELECT, where applications look at it.
namespace select_by {
inline constexpr uint8_t ChildDirectory = 0x01;
inline constexpr uint8_t Name = 0x04;
}  // namespace select_by

/// MANAGE SECURITY ENVIRONMENT: P1 to set a private key, the purposes in P2, and the tags in the data.
namespace mse {
inline constexpr uint8_t Set = 0x41;
inline constexpr uint8_t Authentication = 0xA4;
inline constexpr uint8_t Signature = 0xB6;
inline constexpr uint8_t Confidentiality = 0xB8;
inline constexpr uint32_t AlgorithmTag = 0x80;
inline constexpr uint32_t FileTag = 0x81;
inline constexpr uint32_t SecretKeyTag = 0x83;
inline constexpr uint32_t PrivateKeyTag = 0x84;
}  // namespace mse

/// P1 and P2 of PERFORM SECURITY OPERATION.
namespace pso {
inline constexpr uint16_t Sign = 0x9E9A;
inline constexpr uint16_t Decipher = 0x8086;
inline constexpr uint16_t Encipher = 0x8680;
}  // namespace pso

/// P1 and P2 of the commands for data objects.
inline constexpr uint16_t kInCurrentDirectory = 0x3FFF;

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
