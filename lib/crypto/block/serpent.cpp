/*
 * Computes Serpent in bit slices: each S-box acts on four whole words, so one pass of ANDs and
 * XORs substitutes 32 nibbles at once. The key schedule stretches the key to 132 words and sends
 * them through the same boxes to make 33 round keys. Encryption mixes in a key, substitutes and
 * transforms in each round; decryption undoes these steps in reverse order, with boxes inverted at
 * compile time.
 */
#include "lib/crypto/block/serpent.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"Serpent", CreateSerpent, {.min = 16, .max = 32, .step = 8}};
constexpr auto kOrder = std::endian::little;
constexpr size_t kRounds = 32;
constexpr uint32_t kGoldenRatio = 0x9E3779B9;

/// Thirty-two 4-bit values side by side; word 0 holds their least significant bits.
using Slices = std::array<uint32_t, 4>;
using Box = std::array<uint8_t, 16>;

constexpr Box kSBoxes[8] = {
    {3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12}, {15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4},
    {8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2}, {0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14},
    {1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13}, {15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1},
    {7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0}, {1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6},
};

constexpr Box Inverse(const Box& box) {
    Box inverse{};
    for (uint8_t x = 0; x < 16; ++x) inverse[box[x]] = x;
    return inverse;
}

/// The box as Boolean formulas: entry m names the output bits whose XOR sum contains the AND of the input bits in m.
constexpr Box AlgebraicNormalForm(Box box) {
    // Each pass folds the entries without one input bit into those with it. Box 0 begins 3, 8, so
    // entry 1 becomes 3 ^ 8 = 11: input bit 0 alone feeds output bits 0, 1 and 3.
    for (size_t bit = 1; bit < 16; bit *= 2) {
        for (size_t m = 0; m < 16; ++m) {
            if (m & bit) box[m] ^= box[m ^ bit];
        }
    }
    return box;
}

/// The compiler derives the formulas, so what runs is ANDs and XORs without a look-up.
template <size_t kBox, bool kInverse = false>
Slices Substitute(const Slices& x) {
    constexpr Box kTerms = AlgebraicNormalForm(kInverse ? Inverse(kSBoxes[kBox]) : kSBoxes[kBox]);
    Slices y{};
#pragma GCC unroll 16
    for (size_t m = 0; m < 16; ++m) {
        // An input bit absent from m gives all ones, the neutral value of AND. For m = 0 the
        // product is therefore all ones, the constant term.
        const auto factor = [&](size_t bit) { return (m >> bit) & 1 ? x[bit] : ~0u; };
        const uint32_t product = factor(0) & factor(1) & factor(2) & factor(3);
        const auto term = [&](size_t bit) { return (kTerms[m] >> bit) & 1 ? product : 0u; };
        y = {y[0] ^ term(0), y[1] ^ term(1), y[2] ^ term(2), y[3] ^ term(3)};
    }
    return y;
}

Slices Xor(const Slices& a, const Slices& b) {
    return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
}

Slices Transform(const Slices& slices) {
    auto [a, b, c, d] = slices;
    a = std::rotl(a, 13);
    c = std::rotl(c, 3);
    b = std::rotl(b ^ a ^ c, 1);
    d = std::rotl(d ^ c ^ (a << 3), 7);
    return {std::rotl(a ^ b ^ d, 5), b, std::rotl(c ^ d ^ (b << 7), 22), d};
}

Slices InverseTransform(const Slices& slices) {
    auto [a, b, c, d] = slices;
    // c and a go first, since b and d still have the values that were mixed into them. The last
    // line then needs a and c before their own first rotations are undone.
    c = std::rotr(c, 22) ^ d ^ (b << 7);
    a = std::rotr(a, 5) ^ b ^ d;
    return {std::rotr(a, 13), std::rotr(b, 1) ^ a ^ c, std::rotr(c, 3), std::rotr(d, 7) ^ c ^ (a << 3)};
}

}  // namespace

Serpent::Serpent() : SoftwareBlockCipher(kDescription, 16) {}

void Serpent::ExpandKey(const Blob& key) {
    constexpr uint32_t kKeyWords = 8;
    SecretArray<uint32_t, kKeyWords + 4 * (kRounds + 1)> w{};
    const size_t given = key.size() / 4;
    for (size_t i = 0; i < given; ++i) w[i] = LoadWord<kOrder>(key.data() + 4 * i);
    // A short key is extended by a single one bit and then zeros: 16 bytes fill words 0 to 3, and
    // word 4 becomes 1. A 32-byte key fills all eight words and gets no mark.
    if (given < kKeyWords) w[given] = 1;

    for (uint32_t i = kKeyWords; i < w.size(); ++i) {
        w[i] = std::rotl(w[i - 8] ^ w[i - 5] ^ w[i - 3] ^ w[i - 1] ^ kGoldenRatio ^ (i - kKeyWords), 11);
    }
    Unrolled<kRounds + 1>([&](auto round) {
        const uint32_t* prekey = &w[kKeyWords + 4 * round];
        // The boxes run backwards from 3: round keys 0 to 4 use boxes 3, 2, 1, 0 and 7, and key 32
        // uses box 3 again.
        roundKeys_[round] = Substitute<(kRounds + 3 - round) % 8>({prekey[0], prekey[1], prekey[2], prekey[3]});
    });
}

void Serpent::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    Slices x = LoadWords<kOrder, 4>(in);
    Unrolled<kRounds>([&](auto round) {
        x = Substitute<round % 8>(Xor(x, roundKeys_[round]));
        // The last round has no linear transformation; the 33rd round key takes its place.
        if (round + 1 < kRounds) x = Transform(x);
    });
    StoreWords<kOrder>(Xor(x, roundKeys_[kRounds]), out);
}

void Serpent::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    Slices x = Xor(LoadWords<kOrder, 4>(in), roundKeys_[kRounds]);
    Unrolled<kRounds>([&](auto done) {
        constexpr size_t kRound = kRounds - 1 - done;
        // The first pass undoes round 31, which had no transformation to invert.
        if (done > 0) x = InverseTransform(x);
        x = Xor(Substitute<kRound % 8, true>(x), roundKeys_[kRound]);
    });
    StoreWords<kOrder>(x, out);
}

std::unique_ptr<IBlockCipher> CreateSerpent() {
    return tulnew<Serpent>();
}

}  // namespace tul::bc
