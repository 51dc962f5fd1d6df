#pragma once

#include "sim/cardos/cardos_card.h"

/// A CardOS V4.2 card with the minidriver card layout, written with the card's own commands, since nothing of ours
/// writes it:
///
///     3F00
///       A000            named D276000098C00001; PINs 01 (user, 123456, 3 tries) and 02 (SO, 12345678, 10 tries),
///                       list 03 of both, environment 40
///         A001, A002    the directory table (the root and "mscp") and the file table
///         A200 + n      the file of entry n: cardid, cardcf, cardapps, cardinfo (64 bytes, byte 55 the container
///                       count 1) in the root, cmapfile (container 0, "Demo key", valid and default, a 1024-bit key
///                       exchange key) and kxc00 (its certificate behind the header 01 00 and its length) in mscp
///         A110          the key DF of container 0's key-exchange key: key 1 (in CRT form, used after the user PIN)
///                       and its public key in the records of EF 0001 (10 and the modulus, 11 and the exponent)
///
/// The files are read by anyone and written after either PIN. Files and key DFs of the application are made and
/// deleted after the SO PIN, in the administration phase: the card has no administrator key of the layout.
namespace sim::cardos::minidriver {

inline constexpr uint16_t kApplication = 0xA000;
inline constexpr std::string_view kApplicationId = "d276000098c00001";
inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kSoPin = "12345678";
inline constexpr uint16_t kKeyDirectory = 0xA110;
inline constexpr std::string_view kDemoKeyLabel = "Demo key";

/// Personalises a blank CardOS V4 card. Throws `std::runtime_error` when the card refuses a command.
void Issue(CardOsCard& card);

}  // namespace sim::cardos::minidriver
