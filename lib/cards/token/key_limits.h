#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "lib/cards/os/card_os.h"

namespace tul {

/// A named curve of a token's EC keys.
struct TokenCurve {
    /// The library's name of the curve, as ECPGroup takes it.
    std::string_view name{};
    /// The size of its field in bits, which is the size of its keys.
    size_t bits = 0;
};

/// The keys that a family's token takes, stated once, next to the token's library class, and read as they stand by
/// the PKCS#11 module (its mechanisms, and which curves it makes keys on) and by the token manager (what its key-pair
/// dialog offers). The rows are constant data: a token hands out a reference to a row that lives as long as the
/// program.
///
/// A caller may rely on this:
/// - A range that is absent means that the token offers no key of that kind; a range counts both of its ends.
/// - `curves` names every curve whose keys the token knows, in the order that a search should try them. The token
///   makes keys on those whose size `ecBits` contains, and on no other.
/// - `defaultCurveBits` is the size of one of those curves, or 0 where the token makes no EC keys.
/// - The offered sizes, of key pairs and of secret keys, are the manager's list, in the order shown. They need not lie
///   within the ranges, which are the module's: the token's own checks judge a size when a key is made.
///
/// The calls that a token refuses as a whole are its TokenCalls (token_calls.h), stated beside these limits.
struct KeyLimits {
    /// The modulus sizes in bits.
    std::optional<SizeRange> rsaBits{};
    std::span<const size_t> offeredRSABits{};
    /// The field sizes in bits.
    std::optional<SizeRange> ecBits{};
    std::span<const size_t> offeredECBits{};
    std::span<const TokenCurve> curves{};
    size_t defaultCurveBits = 0;
    /// Whether an EC key signs a hash that the caller gives as it stands, beside the data that is hashed for it.
    bool signsGivenHash = false;
    /// Whether the manager lists EC keys before RSA keys.
    bool offersECFirst = false;
    /// The key sizes in bytes of the secret keys that the card keeps, as ranges and lists like those of the key pairs.
    /// Where a row states none, the shared defaults of the module and the manager hold.
    std::optional<SizeRange> des3Bytes{};
    std::span<const size_t> offeredDES3Bytes{};
    std::optional<SizeRange> aesBytes{};
    std::span<const size_t> offeredAESBytes{};

    /// Whether the token makes keys on that curve.
    constexpr bool MakesKeysOn(const TokenCurve& curve) const { return ecBits && ecBits->Contains(curve.bits); }

    /// The curve of that field size, or null.
    constexpr const TokenCurve* CurveOfSize(size_t bits) const {
        for (const TokenCurve& curve : curves) {
            if (curve.bits == bits) return &curve;
        }
        return nullptr;
    }
};

/// The sizes in bytes of a DES key and of a Triple-DES key of two parts and of three.
inline constexpr size_t kDESBytes = 8;
inline constexpr size_t kTwoKeyDES3Bytes = 16;
inline constexpr size_t kThreeKeyDES3Bytes = 24;

/// The offered sizes of a token that offers the two ends of its range and nothing between: the shorter first.
constexpr std::array<size_t, 2> OfferedEnds(SizeRange range) {
    return {range.min, range.max};
}

}  // namespace tul
