#pragma once

#include "sim/core/native_card.h"
#include "sim/core/pkcs15.h"

/// A STARCOS 3.0 card in the AET layout, as its issuer leaves it; nothing of ours personalises this layout.
///
///     3F00                    activated; rule 1: anyone may create in it, no one may delete it
///       5015                  the PKCS#15 application; files are created and deleted in it after the user PIN
///         0012, 0015, 0016    the SO PIN (local 02, record 1) and the user PIN (local 01, record 2); the PIN and
///                             counter files (short identifiers 1B and 1E) are updated after the SO PIN
///         5031, 5032          ODF and TokenInfo
///         4401 to 4405        AODF, PrKDF, PuKDF, CDF and DODF, each ended by 00 in a larger file
///         4406                where issued so, the SKDF, likewise
///         0013                EF_KEYD (short identifier 1D): two records for the demo key, then free ones
///         0E01, 0F01          the demo key's public and private key files
///         0B01                its certificate
namespace sim::starcos {

inline constexpr uint16_t kAetApplication = 0x5015;
inline constexpr uint8_t kAetUserPin = 0x81;
inline constexpr uint8_t kAetSoPin = 0x82;
inline constexpr uint16_t kAetPrKdf = 0x4402;
inline constexpr uint16_t kAetCdf = 0x4404;
inline constexpr uint16_t kAetSkdf = 0x4406;
/// Keys for which EF_KEYD has room, the demo key included.
inline constexpr size_t kAetKeySlots = 8;
/// The reference that the SKDF gives the issuer's secret key.
inline constexpr uint8_t kAetSecretKey = 0x10;

struct Starcos3AetIssue {
    /// The 2048-bit "Demo key" (reference 84) with its certificate; else no key at all.
    bool demoKey = true;
    /// An SKDF whose one entry describes the issuer's TripleDES key "Demo secret key", private to the user PIN. The
    /// key is the issuer's, for its own uses: no command of the card reaches it.
    bool secretKey = false;
    /// The alternative of the secret-key choice by which the SKDF describes that key.
    pkcs15::SecretKeyDescription::Choice secretKeyChoice = pkcs15::SecretKeyDescription::Choice::Des3;
};

/// With user PIN 123456 and SO PIN 12345678.
std::unique_ptr<NativeCard> IssueStarcos3Aet(const Starcos3AetIssue& issue = {});

}  // namespace sim::starcos
