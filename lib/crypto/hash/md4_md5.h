/*
 * Describes MD4 and MD5 to MerkleDamgard as sets of constants, a factory and a compression
 * function, with no data of their own.
 */
#pragma once

#include "lib/crypto/hash/merkle_damgard.h"

namespace tul::md {

std::unique_ptr<IHashAlg> CreateMD4();
std::unique_ptr<IHashAlg> CreateMD5();

struct Md4Design {
    using State = std::array<uint32_t, 4>;
    static constexpr auto kName = "MD4";
    static constexpr auto kCreate = CreateMD4;
    static constexpr auto kOrder = std::endian::little;
    static constexpr size_t kDigestSize = 16;
    static constexpr State kInitial = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    static void Compress(State& state, const uint8_t* block);
};

// Takes the state type, byte order, digest size and initial value from MD4. The members here hide
// those of the base by name, and the template picks them at compile time.
struct Md5Design : Md4Design {
    static constexpr auto kName = "MD5";
    static constexpr auto kCreate = CreateMD5;
    static void Compress(State& state, const uint8_t* block);
};

using MD4 = MerkleDamgard<Md4Design>;  ///< RFC 1320
using MD5 = MerkleDamgard<Md5Design>;  ///< RFC 1321

}  // namespace tul::md
