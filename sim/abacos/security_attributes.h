#pragma once

#include <functional>
#include <optional>

#include "sim/core/apdu.h"

/// Security attributes of ISO 7816-4 in their compact form (tag 8C) and their expanded form (the rules of tag AB),
/// for cards that name user authentication by security environment.
namespace sim::abacos {

/// Whether user authentication in this security environment has taken place.
using EnvironmentCheck = std::function<bool(uint8_t environment)>;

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
/// (20) and secure messaging (40) in the environment of the low nibble, all of them (bit 80) or any. Only user
/// authentication can be met on these cards.
bool ConditionMet(uint8_t condition, const EnvironmentCheck& authenticated);

/// The condition byte that a compact attribute gives an operation, or none if its access-mode byte leaves it out.
std::optional<uint8_t> CompactCondition(ByteView compact, uint8_t bit);

/// Whether the expanded rules allow the command. The first rule whose access-mode objects name the command decides;
/// a command that no rule names is not allowed.
bool ExpandedAllows(ByteView rules, const Command& command, const EnvironmentCheck& authenticated);

}  // namespace sim::abacos
