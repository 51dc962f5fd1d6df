/*
 * Compresses one message block for the SHA-2 digests. One template covers both word sizes: SHA-256
 * has 64 rounds on 32-bit words, SHA-512 has 80 on 64-bit words, and the round count follows from
 * the length of the constants table. For 32-bit words a faster path may take over at run time, and
 * it has to leave the same state.
 */
#include "lib/crypto/hash/sha2.h"

#include "lib/crypto/hash/sha256_x86.h"
#include "lib/crypto/hash/sha2_tables.h"

namespace tul::md {
namespace {

using Amounts = std::array<int, 3>;

/// The amounts of the four sigma functions (FIPS 180-4, 4.1.2 and 4.1.3).
struct Sigmas {
    Amounts big0, big1, small0, small1;
};

constexpr Sigmas kSha256Sigmas{{2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}};
constexpr Sigmas kSha512Sigmas{{28, 34, 39}, {14, 18, 41}, {1, 8, 7}, {19, 61, 6}};

template <class Word>
Word BigSigma(Word x, const Amounts& by) {
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ std::rotr(x, by[2]);
}

// The third amount is a shift, not a rotation, so those low bits drop out.
template <class Word>
Word SmallSigma(Word x, const Amounts& by) {
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ (x >> by[2]);
}

template <const Sigmas& kSigmas, class Word, size_t kRounds>
void CompressSha2(std::array<Word, 8>& state, const uint8_t* block, const std::array<Word, kRounds>& constants) {
    auto w = LoadWords<std::endian::big, 16, Word>(block);
    auto v = state;
    for (size_t first = 0; first < kRounds; first += 16) {
        Unrolled<16>([&](auto t) {
            // The first sixteen rounds use the block's words as loaded. From then on w[t] still
            // holds the word sixteen back: for round 16, slots 14, 9 and 1 are the words 2, 7 and
            // 15 back.
            if (first > 0) {
                w[t] += SmallSigma(w[(t + 14) % 16], kSigmas.small1) + w[(t + 9) % 16] +
                        SmallSigma(w[(t + 1) % 16], kSigmas.small0);
            }
            // The working words stay where they are; their roles move on by one with each round.
            const auto role = [&](size_t index) -> Word& { return v[(16 + index - t) % 8]; };
            // In round 1, a is v[7], the slot that was h in round 0 and received the new value.
            // Sixteen rounds are two full turns, so a is back in v[0] for the next group and for
            // AddTo.
            Word &a = role(0), &b = role(1), &c = role(2), &d = role(3);
            Word &e = role(4), &f = role(5), &g = role(6), &h = role(7);
            h += BigSigma(e, kSigmas.big1) + Choose(e, f, g) + constants[first + t] + w[t];
            // Must come between the two additions to h: d takes the first sum only, while the new
            // a takes both.
            d += h;
            h += BigSigma(a, kSigmas.big0) + Majority(a, b, c);
        });
    }
    AddTo(state, v);
}

}  // namespace

void Sha256Design::Compress(State& state, const uint8_t* block) {
#ifdef TUL_X86_CRYPTO
    // That the code was compiled in says nothing about the processor it runs on, hence the check
    // at run time.
    if (HasShaInstructions()) return x86::CompressSha256(state, block);
#endif
    CompressPortably(state, block);
}

void Sha256Design::CompressPortably(State& state, const uint8_t* block) {
    CompressSha2<kSha256Sigmas>(state, block, kSha256RoundConstants);
}

void Sha512Design::Compress(State& state, const uint8_t* block) {
    CompressSha2<kSha512Sigmas>(state, block, kSha512RoundConstants);
}

std::unique_ptr<IHashAlg> CreateSHA224() {
    return tulnew<SHA224>();
}

std::unique_ptr<IHashAlg> CreateSHA256() {
    return tulnew<SHA256>();
}

std::unique_ptr<IHashAlg> CreateSHA384() {
    return tulnew<SHA384>();
}

std::unique_ptr<IHashAlg> CreateSHA512() {
    return tulnew<SHA512>();
}

}  // namespace tul::md
