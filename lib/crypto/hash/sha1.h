#pragma once

#include "lib/crypto/hash/merkle_damgard.h"

namespace tul::md {

std::unique_ptr<IHashAlg> CreateSHA1();
std::unique_ptr<IHashAlg> CreateSHA0();

struct Sha1Design {
    using State = std::array<uint32_t, 5>;
    static constexpr auto kName = "SHA1";
    static constexpr auto kCreate = CreateSHA1;
    static constexpr auto kOrder = std::endian::big;
    static constexpr size_t kDigestSize = 20;
    static constexpr State kInitial = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static void Compress(State& state, const uint8_t* block);
};

struct Sha0Design : Sha1Design {
    static constexpr auto kName = "SHA0";
    static constexpr auto kCreate = CreateSHA0;
    static void Compress(State& state, const uint8_t* block);
};

/// SHA-1 (FIPS 180-2).
class SHA1 final : public MerkleDamgard<Sha1Design> {
public:
    std::unique_ptr<IHashAlg> Clone() const override;

    /// The function G of FIPS 186-2, appendix 3.3: compresses the pending bytes, filled up with zeros and without a
    /// length, and makes the chaining value the output. The status does not change; `Reset` before further input.
    void FinalizeRaw();
};

/// The first Secure Hash Standard (FIPS 180, 1993).
using SHA0 = MerkleDamgard<Sha0Design>;

}  // namespace tul::md
