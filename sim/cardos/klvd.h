#pragma once

#include "sim/cardos/cardos_card.h"

/// A CardOS V4.2 card as its issuer hands it out with the KLVD profile, written with the card's own commands:
///
///     3F00              administrator PIN 73: the SO PIN, filled up with 00 to 10 bytes
///       3000            kApplication, named kApplicationId; PINs 01 (user) and 02 (SO), list 03, environment 40
///         2001          the record store: EF 0001 the directory, EF 0002 the token information, then the
///                       records of the demo key (0003, 0005), its certificate (0006, 0007) and its container (0008)
///           0004        the key DF of the demo key: a 2048-bit key in CRT form and EF 0001 with 7F49 { 81 n, 82 e }
namespace sim::cardos::klvd {

inline constexpr uint16_t kApplication = 0x3000;
inline constexpr std::string_view kApplicationId = "a000000341000001";
inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kSoPin = "12345678";
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
inline constexpr std::string_view kTokenLabel = "Demo card";

/// Personalises a blank CardOS V4 card. Throws `std::runtime_error` when the card refuses a command.
void Issue(CardOsCard& card);

}  // namespace sim::cardos::klvd
