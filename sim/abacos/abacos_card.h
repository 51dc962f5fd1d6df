#pragma once

#include "sim/abacos/abacos.h"
#include "sim/core/native_card.h"

/// An ABACOS card as it is delivered, T=1 with extended lengths:
///
///     3F00    operational; creating and deleting files in it needs the card PIN (security environment 1)
///             card PIN 8, ISO 9564 format 2, 3 tries
///
/// GET DATA 80 gives the free memory, 91 the chip's serial number and 93 its production data.
namespace sim::abacos {

inline constexpr std::string_view kHistoricalBytes = "806602000850415673f7a180";
inline constexpr uint8_t kCardPin = 0x08;
/// The card PIN of a card as delivered.
inline constexpr std::string_view kDeliveryCardPin = "694027";
/// An ST19 with 32 KB of EEPROM and all four accelerators.
inline constexpr std::string_view kProductionData = "210080001f0f00a1a2a3a4a5";

class AbacosCard : public NativeCard {
public:
    AbacosCard();

    Abacos& Os() { return static_cast<Abacos&>(App()); }
};

std::unique_ptr<AbacosCard> MakeBlankCard();

}  // namespace sim::abacos
