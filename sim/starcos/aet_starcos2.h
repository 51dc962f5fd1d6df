#pragma once

#include "sim/core/native_card.h"

/// A StarCOS SPK 2.3 card in the AET layout, as its issuer leaves it; nothing of ours personalises this layout.
///
///     3F00, 5015              closed; 5015 is the PKCS#15 application
///       5031, 5032            ODF and TokenInfo
///       4401 to 4405          AODF, PrKDF, PuKDF, CDF and DODF, each ended by 00 in a larger file
///       4406                  where issued so, the SKDF, likewise
///       4300, 4301            the values of certificates and public data objects, and of private data objects
///       4310                  the table of their free areas, read and written by short identifier 3
///       4601                  key records for keys 84 to 8B, the demo key's with its public key
///       5033                  the free room of 4300 and 4301
///
/// User PIN 82 is 123456 and SO PIN 83 12345678, each with 3 tries; key 84 is the 1024-bit "Demo key", whose
/// certificate stands at the start of EF 4300. Files may be read by anyone and written after a PIN; EF 4301 is read
/// after a PIN too.
namespace sim::starcos {

inline constexpr uint16_t kAet2Application = 0x5015;
inline constexpr uint16_t kPublicValues = 0x4300;
inline constexpr uint16_t kPrivateValues = 0x4301;
inline constexpr uint16_t kPublicValuesSize = 0x1000;
inline constexpr uint16_t kPrivateValuesSize = 0x0800;
inline constexpr uint8_t kAreaTable = 3;
/// Key numbers that have a key record and a key on the card.
inline constexpr uint8_t kFirstAetKey = 0x84;
inline constexpr size_t kAet2KeySlots = 8;
inline constexpr uint16_t kAet2Skdf = 0x4406;
/// The reference that the SKDF gives the issuer's secret key.
inline constexpr uint8_t kAet2SecretKey = 0x10;

struct Starcos2AetIssue {
    /// An SKDF whose one entry describes the issuer's TripleDES key "Demo secret key", private to the user PIN. The
    /// key is the issuer's, for its own uses: no command of the card reaches it.
    bool secretKey = false;
};

std::unique_ptr<NativeCard> IssueStarcos2Aet(const Starcos2AetIssue& issue = {});

/// An entry of the table of free areas: SEQUENCE { SEQUENCE { file, offset, [0] length }, OCTET STRING 82 }.
Bytes AetFreeArea(uint16_t file, uint16_t offset, uint16_t length);
/// The content of EF 5033: the free room of EF 4300 and EF 4301.
Bytes AetUnusedSpace(uint16_t publicFree, uint16_t privateFree);

}  // namespace sim::starcos
