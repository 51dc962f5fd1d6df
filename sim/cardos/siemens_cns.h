#pragma once

#include "sim/cardos/cardos_card.h"

/// A CardOS V4.2 card as its issuer hands it out with the CNS file tree in the Siemens layout, which has no vendor
/// application and no DF D000:
///
///     3F00              PINs 10 (user) and 11 (PUK), list 12 of both; secure-messaging keys 04 (MAC) and 05
///                       (cipher); environment 03; the authentication key 01 (1024-bit) and its installed public
///                       key 03; EF 2F02 (GDO), 0405, 3F02 (card status), record EF 3F01 (the public key)
///       1000            EF 1002, 1003 (the card's number)
///       1100            EF 1101 (the authentication key's certificate, filled up with 00), 1102 (personal data)
///       1200            secure-messaging keys 01 (MAC) and 02 (cipher); EF 1201, and 1202, 1203 and 4142, which
///                       are written only under secure messaging with keys 02 and 01
///       1400            empty
namespace sim::cardos::siemens_cns {

inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kPuk = "12345678";
inline constexpr uint8_t kUserPinReference = 0x10;
inline constexpr uint8_t kPukReference = 0x11;
inline constexpr uint8_t kAuthenticationKey = 0x01;
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
inline constexpr size_t kCertificateFileSize = 2048;

/// Personalises a blank CardOS V4 card. Throws `std::runtime_error` when the card refuses a command.
void Issue(CardOsCard& card);

}  // namespace sim::cardos::siemens_cns
