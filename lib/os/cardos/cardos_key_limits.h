#pragma once

#include "lib/cards/token/key_limits.h"
#include "lib/os/cardos/cardos_os.h"

// The keys of CardOS chips, for every layout on them: the chip's own checks, the module's mechanisms and the manager's
// lists read these rows.

namespace tul::cardos_limits {

/// The sizes that the zr and CNS layouts offer for a new key; the HiPath layout offers 768 bits as well.
inline constexpr size_t kOfferedShortRSABits[] = {512, 1024};
inline constexpr size_t kOfferedRSABits[] = {512, 1024, 1536, 2048};
inline constexpr size_t kHiPathOfferedShortRSABits[] = {512, 768, 1024};
inline constexpr size_t kHiPathOfferedRSABits[] = {512, 768, 1024, 1536, 2048};
/// The named curves of the generation that the manager offers on M4.01a EC, in the order that it lists them; keys on
/// other curves are read as well.
inline constexpr TokenCurve kCurves[] = {{"ANSIp192r1", 192}, {"ANSIp192r2", 192}, {"ANSIp192r3", 192},
                                         {"ANSIp256r1", 256}, {"SECGp192k1", 192}, {"SECGp224r1", 224},
                                         {"SECGp256k1", 256}};

/// M4, and V4 without the RSA-2048 package.
inline constexpr KeyLimits kShortRSA{.rsaBits = SizeRange{cardos_rsa::kMinBits, cardos_rsa::kMaxShortBits},
                                     .offeredRSABits = kOfferedShortRSABits};
/// V4 with the RSA-2048 package.
inline constexpr KeyLimits kRSA2048{.rsaBits = SizeRange{cardos_rsa::kMinBits, cardos_rsa::kMaxBits},
                                    .offeredRSABits = kOfferedRSABits};
/// The HiPath layout on V4, without and with the RSA-2048 package.
inline constexpr KeyLimits kHiPathShortRSA{.rsaBits = kShortRSA.rsaBits, .offeredRSABits = kHiPathOfferedShortRSABits};
inline constexpr KeyLimits kHiPathRSA2048{.rsaBits = kRSA2048.rsaBits, .offeredRSABits = kHiPathOfferedRSABits};
/// M4.01a EC: the RSA keys of M4, and EC keys whose curve's order has up to 320 bits. The manager offers the curves by
/// name, so no EC size is offered.
inline constexpr KeyLimits kShortRSAAndEC{.rsaBits = kShortRSA.rsaBits,
                                          .offeredRSABits = kOfferedShortRSABits,
                                          .ecBits = SizeRange{160, 320},
                                          .curves = kCurves,
                                          .defaultCurveBits = 256};

}  // namespace tul::cardos_limits
