#pragma once

#include "lib/cards/token/key_limits.h"

/// The keys that our applet takes in its slots, whatever layout describes them. A type of card may take fewer.
namespace tul::applet_keys {

/// The modulus sizes that the applet itself takes.
inline constexpr SizeRange kRSABits{512, 2048};
/// The token manager's list for a card that takes all of them.
inline constexpr size_t kOfferedRSABits[] = {512, 768, 1024, 1280, 1536, 1984, 2048};

/// The curves that the applet knows, in the order that a search tries them.
inline constexpr TokenCurve kCurves[] = {
    {"SECGp112r1", 112}, {"SECGp128r1", 128}, {"SECGp160r1", 160}, {"ANSIp192r1", 192}};
/// Those that the module makes keys on.
inline constexpr SizeRange kECBits{128, 192};
inline constexpr size_t kOfferedECBits[] = {128, 160, 192};
/// The curve of a key whose template names none.
inline constexpr size_t kDefaultCurveBits = 192;

/// Those limits of RSA keys, and with the applet's EC keys where it has them.
constexpr KeyLimits RSALimits(SizeRange rsaBits, std::span<const size_t> offeredRSABits) {
    return {.rsaBits = rsaBits, .offeredRSABits = offeredRSABits};
}
constexpr KeyLimits WithECKeys(KeyLimits limits) {
    limits.ecBits = kECBits;
    limits.offeredECBits = kOfferedECBits;
    limits.curves = kCurves;
    limits.defaultCurveBits = kDefaultCurveBits;
    return limits;
}

}  // namespace tul::applet_keys
