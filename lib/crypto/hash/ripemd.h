/*
 * Describes the two digests to the MerkleDamgard template: a design supplies the state, its
 * initial value, the byte order, the digest size and the compression of one block, and the aliases
 * at the end make hash classes of them.
 */
#pragma once

#include "lib/crypto/hash/merkle_damgard.h"

/// The two RIPEMD digests of ISO/IEC 10118-3.
namespace tul::md {

// Declared ahead of the designs, whose kCreate takes their addresses.
std::unique_ptr<IHashAlg> CreateRIPEMD128();
std::unique_ptr<IHashAlg> CreateRIPEMD160();

struct Ripemd128Design {
    using State = std::array<uint32_t, 4>;
    static constexpr auto kName = "Ripemd128";
    static constexpr auto kCreate = CreateRIPEMD128;
    static constexpr auto kOrder = std::endian::little;
    static constexpr size_t kDigestSize = 16;
    static constexpr State kInitial = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    static void Compress(State& state, const uint8_t* block);
};

struct Ripemd160Design {
    using State = std::array<uint32_t, 5>;
    static constexpr auto kName = "Ripemd160";
    static constexpr auto kCreate = CreateRIPEMD160;
    static constexpr auto kOrder = std::endian::little;
    static constexpr size_t kDigestSize = 20;
    // The first four words equal those of Ripemd128Design.
    static constexpr State kInitial = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static void Compress(State& state, const uint8_t* block);
};

using Ripemd128 = MerkleDamgard<Ripemd128Design>;
using Ripemd160 = MerkleDamgard<Ripemd160Design>;

}  // namespace tul::md
