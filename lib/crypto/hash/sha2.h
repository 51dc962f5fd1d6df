/*
 * Describes the four digests to the MerkleDamgard template through two full designs, one for
 * 32-bit and one for 64-bit words. The shorter digests derive from these and hide the members that
 * differ, so they share state type, byte order and compression with their base.
 */
#pragma once

#include "lib/crypto/hash/merkle_damgard.h"

/// The SHA-2 digests of FIPS 180-4.
namespace tul::md {

// Declared ahead of the designs, whose kCreate takes their addresses.
std::unique_ptr<IHashAlg> CreateSHA224();
std::unique_ptr<IHashAlg> CreateSHA256();
std::unique_ptr<IHashAlg> CreateSHA384();
std::unique_ptr<IHashAlg> CreateSHA512();

struct Sha256Design {
    using State = std::array<uint32_t, 8>;
    static constexpr auto kName = "SHA256";
    static constexpr auto kCreate = CreateSHA256;
    static constexpr auto kOrder = std::endian::big;
    static constexpr size_t kDigestSize = 32;
    static constexpr State kInitial = {
        0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
    };

    /// Uses the processor's SHA instructions where it has them, else `CompressPortably`.
    static void Compress(State& state, const uint8_t* block);
    // Can be called directly, whatever the processor offers; its result must agree with the other
    // path.
    static void CompressPortably(State& state, const uint8_t* block);
};

// The digest has 28 bytes, seven of the eight state words. A different initial value keeps it from
// being a mere prefix of the SHA-256 digest.
struct Sha224Design : Sha256Design {
    static constexpr auto kName = "SHA224";
    static constexpr auto kCreate = CreateSHA224;
    static constexpr size_t kDigestSize = 28;
    static constexpr State kInitial = {
        0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939, 0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4,
    };
};

struct Sha512Design {
    using State = std::array<uint64_t, 8>;
    static constexpr auto kName = "SHA512";
    static constexpr auto kCreate = CreateSHA512;
    static constexpr auto kOrder = std::endian::big;
    static constexpr size_t kDigestSize = 64;
    // The upper halves of these words are the initial words of Sha256Design.
    static constexpr State kInitial = {
        0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B, 0xA54FF53A5F1D36F1,
        0x510E527FADE682D1, 0x9B05688C2B3E6C1F, 0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179,
    };
    static void Compress(State& state, const uint8_t* block);
};

// The digest has 48 bytes, six of the eight words, and again an initial value of its own.
struct Sha384Design : Sha512Design {
    static constexpr auto kName = "SHA384";
    static constexpr auto kCreate = CreateSHA384;
    static constexpr size_t kDigestSize = 48;
    // The lower halves of these words are the initial words of Sha224Design.
    static constexpr State kInitial = {
        0xCBBB9D5DC1059ED8, 0x629A292A367CD507, 0x9159015A3070DD17, 0x152FECD8F70E5939,
        0x67332667FFC00B31, 0x8EB44A8768581511, 0xDB0C2E0D64F98FA7, 0x47B5481DBEFA4FA4,
    };
};

using SHA224 = MerkleDamgard<Sha224Design>;
using SHA256 = MerkleDamgard<Sha256Design>;
using SHA384 = MerkleDamgard<Sha384Design>;
using SHA512 = MerkleDamgard<Sha512Design>;

}  // namespace tul::md
