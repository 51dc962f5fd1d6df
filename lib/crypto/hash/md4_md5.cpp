/*
 * Mixes one 64-byte block at a time into a four-word chaining value, by the rules of MD4 or MD5.
 * Both functions read the block as sixteen little-endian words, run their steps on a copy of the
 * state and add the old state at the end. MerkleDamgard calls them for whole blocks and for the
 * padding.
 */
#include "lib/crypto/hash/md4_md5.h"

namespace tul::md {
namespace {

constexpr uint32_t kMd4Constants[3] = {0, 0x5A827999, 0x6ED9EBA1};
constexpr int kMd4Rotations[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr uint8_t kMd4WordOrder[3][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15},
};

/// The integer part of 2^32 * |sin(i + 1)|.
constexpr std::array<uint32_t, 64> kMd5Constants = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};
constexpr int kMd5Rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void Md4Design::Compress(State& state, const uint8_t* block) {
    const auto x = LoadWords<kOrder, 16>(block);
    auto v = state;
    Unrolled<48>([&](auto step) {
        constexpr size_t kRound = step / 16;
        const auto [a, b, c, d] = v;
        const uint32_t functions[] = {Choose(b, c, d), Majority(b, c, d), b ^ c ^ d};
        // Step 17, for example, is in round 1 at index 1: it adds word 4 and rotates by 5.
        const uint32_t sum = a + functions[kRound] + x[kMd4WordOrder[kRound][step % 16]] + kMd4Constants[kRound];
        // The words move one place per step instead of changing roles. After 48 steps, a multiple
        // of four, each is back in the place where AddTo expects it.
        v = {d, std::rotl(sum, kMd4Rotations[kRound][step % 4]), b, c};
    });
    // Without the old state added in, the steps could be run backwards from the result.
    AddTo(state, v);
}

void Md5Design::Compress(State& state, const uint8_t* block) {
    const auto x = LoadWords<kOrder, 16>(block);
    auto v = state;
    Unrolled<64>([&](auto step) {
        constexpr size_t kRound = step / 16;
        // One word index per round, reduced modulo 16 below: step 17 is in round 1 and reads word
        // (5 * 17 + 1) % 16 = 6.
        constexpr size_t kWord[] = {step, 5 * step + 1, 3 * step + 5, 7 * step};
        const auto [a, b, c, d] = v;
        const uint32_t functions[] = {Choose(b, c, d), Choose(d, b, c), b ^ c ^ d, c ^ (b | ~d)};
        const uint32_t sum = a + functions[kRound] + x[kWord[kRound] % 16] + kMd5Constants[step];
        // Unlike MD4, adds `b` after the rotation.
        v = {d, b + std::rotl(sum, kMd5Rotations[kRound][step % 4]), b, c};
    });
    AddTo(state, v);
}

std::unique_ptr<IHashAlg> CreateMD4() {
    return tulnew<MD4>();
}

std::unique_ptr<IHashAlg> CreateMD5() {
    return tulnew<MD5>();
}

}  // namespace tul::md
