#pragma once

#include "sim/cardos/cardos_card.h"

/// A CardOS V4.2 card with the minidriver card layout, written with the card's own commands, since nothing of ours
/// writes it:
///
///     3F00
///       A000            named D276000098C00001; PINs 01 (user, 123456, 3 tries) and 02 (SO, 12345678, 10 tries),
///                       the administrator key 04 (kAdministratorKey, proven by EXTERNAL AUTHENTICATE 84), the lists
///                       03 (01, 02 and 04), 05 (04) and 06 (02 and 04), environment 40
///         A001, A002    the directory table (the root and "mscp") and the file table
///         A200 + n      the file of entry n: cardid, cardcf, cardapps, cardinfo (64 bytes, byte 55 the container
///                       count 1) in the root, cmapfile (container 0, "Demo key", valid and default, a 1024-bit key
///                       exchange key) and kxc00 (its certificate behind the header 01 00 and its length) in mscp
///         A110          the key DF of container 0's key-exchange key: key 1 (in CRT form, used after the user
///                       PIN) and its public key in the records of EF 0001 (10 and the modulus, 11 and the exponent)
///
/// Access bytes 03 stand for anyone who has logged in, 05 for the administrator alone. The layout's files are read by
/// anyone and written under 03, as are key DFs and their keys and files. Files and key DFs are made in the
/// application, in the administration phase, after the SO PIN or the administrator key; objects are put into the
/// application, the administrator key among them, after the administrator key.
namespace sim::cardos::minidriver {

inline constexpr uint16_t kApplication = 0xA000;
inline constexpr std::string_view kApplicationId = "d276000098c00001";
inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kSoPin = "12345678";
/// The TripleDES key with which the administrator answers a challenge of the card.
inline constexpr std::string_view kAdministratorKey = "7c4e1a93d25f80b6e13a9c47058df26b41e7a0c3958b2d6f";
inline constexpr uint16_t kKeyDirectory = 0xA110;
inline constexpr std::string_view kDemoKeyLabel = "Demo key";

/// Personalises a blank CardOS V4 card. Throws `std::runtime_error` when the card refuses a command.
void Issue(CardOsCard& card);

}  // namespace sim::cardos::minidriver
