#pragma once

#include <functional>
#include <optional>

#include "sim/core/apdu.h"

/// Security attributes of ISO 7816-4 in their compact form (tag 8C) and their expanded form (the rules of tag AB).
namespace sim {

/// What has been proved in this session. Only user authentication can be proved on these cards.
struct Authentications {
    /// User authentication in this security environment.
    std::function<bool(uint8_t environment)> environment = [](uint8_t) { return false; };
    /// The presentation of this PIN, as a control reference template A4 with usage 08 names it.
    std::function<bool(uint8_t reference)> pin = [](uint8_t) { return false; };
};

/// Bits of the access-mode byte of the compact form.
namespace access_mode {
inline constexpr uint8_t DeleteSelf = 0x40;
inline constexpr uint8_t Terminate = 0x20;
inline constexpr uint8_t Activate = 0x10;
inline constexpr uint8_t Deactivate = 0x08;
/// Of an EF; of a DF, CREATE FILE of a DF.
inline constexpr uint8_t Write = 0x04;
inline constexpr uint8_t CreateDf = 0x04;
/// Of an EF; of a DF, CREATE FILE of an EF.
inline constexpr uint8_t Update = 0x02;
inline constexpr uint8_t CreateEf = 0x02;
/// Of an EF; of a DF, DELETE FILE of a file in it.
inline constexpr uint8_t Read = 0x01;
inline constexpr uint8_t DeleteChild = 0x01;
}  // namespace access_mode

/// One security-condition byte: 00 always, FF never, else user authentication (bit 10), external authentication
/// (20) and secure messaging (40) in the environment of the low nibble, all of them (bit 80) or any.
bool ConditionMet(uint8_t condition, const Authentications& authenticated);

/// The condition byte that a compact attribute gives an operation, or none if its access-mode byte leaves it out.
std::optional<uint8_t> CompactCondition(ByteView compact, uint8_t bit);

/// Whether the expanded rules allow the command. The first rule whose access-mode objects name the command decides;
/// a command that no rule names is not allowed. An access-mode object 81 to 8F lists one or more commands, each by the
/// bytes of CLA, INS, P1 and P2 that bits 8, 4, 2 and 1 of its tag say; an access-mode byte (tag 80) names the
/// operations whose bits it has, and meets `operation`, the bit of the command for the file whose rules these are.
bool ExpandedAllows(ByteView rules, const Command& command, const Authentications& authenticated,
                    uint8_t operation = 0);

}  // namespace sim
