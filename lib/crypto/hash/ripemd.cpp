/*
 * Compresses one 64-byte block into a RIPEMD-128 or RIPEMD-160 state. Two lines of steps start
 * from the same state and the same sixteen little-endian words, run independently, and are then
 * added crosswise into the state. One template serves both digests, because the number of state
 * words, 4 or 5, is also the number of rounds of 16 steps.
 */
#include "lib/crypto/hash/ripemd.h"

namespace tul::md {
namespace {

/// The permutation that leads from the word order of one round to that of the next.
constexpr uint8_t kNextOrder[16] = {7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8};

/// By round and message word; the same in both lines.
constexpr int kRotations[5][16] = {
    {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8}, {12, 13, 11, 15, 6, 9, 9, 7, 12, 15, 11, 13, 7, 8, 7, 7},
    {13, 15, 14, 11, 7, 7, 6, 8, 13, 14, 13, 12, 5, 5, 6, 9}, {14, 11, 12, 14, 8, 6, 5, 5, 15, 12, 15, 14, 9, 9, 8, 6},
    {15, 12, 13, 13, 9, 5, 8, 6, 14, 11, 12, 11, 8, 6, 5, 5},
};

constexpr uint32_t kLeftConstants[5] = {0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kRightConstants[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9};

struct Step {
    size_t word;
    int rotation;
    size_t function;
    uint32_t constant;
};

// Left step 17 is in round 1: word 17 % 16 = 1 becomes kNextOrder[1] = 4, rotated by
// kRotations[1][4] = 6. Right step 1 takes word (9 + 5) % 16 = 14.
constexpr Step StepOf(size_t index, size_t rounds, bool rightLine) {
    const size_t round = index / 16;
    size_t word = (rightLine ? 9 * index + 5 : index) % 16;
    for (size_t i = 0; i < round; ++i) word = kNextOrder[word];
    if (!rightLine) return {word, kRotations[round][word], round, kLeftConstants[round]};
    // The right line goes through the functions backwards. Its last round has constant 0 for
    // either digest, which also keeps round 4 from indexing past the four constants.
    return {word, kRotations[round][word], rounds - 1 - round, round + 1 == rounds ? 0 : kRightConstants[round]};
}

/// One of the two parallel lines. It has as many rounds as the state has words.
template <bool kRightLine, size_t kWords>
std::array<uint32_t, kWords> RunLine(std::array<uint32_t, kWords> v, const std::array<uint32_t, 16>& x) {
    Unrolled<16 * kWords>([&](auto index) {
        constexpr Step kStep = StepOf(index, kWords, kRightLine);
        const uint32_t b = v[1], c = v[2], d = v[3];
        const uint32_t functions[] = {b ^ c ^ d, Choose(b, c, d), (b | ~c) ^ d, Choose(d, b, c), b ^ (c | ~d)};
        const uint32_t t = std::rotl(v[0] + functions[kStep.function] + x[kStep.word] + kStep.constant, kStep.rotation);
        if constexpr (kWords == 4) {
            v = {d, t, b, c};
        } else {
            // The fifth word joins in here: it is added after the rotation and moves to the front.
            v = {v[4], t + v[4], b, std::rotl(c, 10), d};
        }
    });
    return v;
}

template <size_t kWords>
void CompressRipemd(std::array<uint32_t, kWords>& state, const uint8_t* block) {
    const auto x = LoadWords<std::endian::little, 16>(block);
    // The copy is needed because state[0] is overwritten before the last word reads before[0].
    const auto before = state;
    const auto left = RunLine<false>(before, x);
    const auto right = RunLine<true>(before, x);
    for (size_t i = 0; i < kWords; ++i) {
        state[i] = before[(i + 1) % kWords] + left[(i + 2) % kWords] + right[(i + 3) % kWords];
    }
}

}  // namespace

void Ripemd128Design::Compress(State& state, const uint8_t* block) {
    CompressRipemd(state, block);
}

void Ripemd160Design::Compress(State& state, const uint8_t* block) {
    CompressRipemd(state, block);
}

std::unique_ptr<IHashAlg> CreateRIPEMD128() {
    return tulnew<Ripemd128>();
}

std::unique_ptr<IHashAlg> CreateRIPEMD160() {
    return tulnew<Ripemd160>();
}

}  // namespace tul::md
