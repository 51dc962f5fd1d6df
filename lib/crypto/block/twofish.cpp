/*
 * Computes Twofish with tables. The permutations q0 and q1 and their products with the MDS matrix
 * are built at compile time; the key schedule uses them to derive 40 subkeys and four
 * key-dependent tables. A block is then whitened, taken through 16 Feistel rounds that look up
 * those tables, and whitened again. Decryption runs the same round function with the round keys in
 * reverse order.
 */
#include "lib/crypto/block/twofish.h"

#include <span>

#include "lib/crypto/block/galois_field.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"TwoFish", CreateTwoFish, {.min = 16, .max = 32, .step = 8}};
constexpr auto kOrder = std::endian::little;
constexpr size_t kRounds = 16;
// Subkeys 0 to 3 whiten the input and 4 to 7 the output; rounds take two each from 8 on, so round
// 15 uses 38 and 39.
constexpr size_t kFirstOutputKey = 4, kFirstRoundKey = 8;

/// The 4-bit boxes t0 to t3 of the permutations q0 and q1.
constexpr uint8_t kNibbleBoxes[2][4][16] = {
    {{8, 1, 7, 13, 6, 15, 3, 2, 0, 11, 5, 9, 14, 12, 10, 4},
     {14, 12, 11, 8, 1, 2, 3, 5, 15, 4, 10, 6, 7, 0, 9, 13},
     {11, 10, 5, 14, 6, 13, 9, 0, 12, 8, 15, 3, 2, 4, 7, 1},
     {13, 7, 15, 4, 1, 2, 6, 14, 9, 11, 3, 0, 8, 5, 12, 10}},
    {{2, 8, 11, 13, 15, 7, 6, 14, 3, 1, 9, 4, 0, 10, 12, 5},
     {1, 14, 2, 11, 4, 12, 3, 7, 6, 13, 10, 5, 15, 9, 0, 8},
     {4, 12, 7, 5, 1, 6, 9, 10, 0, 14, 13, 8, 2, 11, 3, 15},
     {11, 9, 5, 1, 12, 3, 13, 14, 6, 4, 7, 15, 2, 0, 8, 10}},
};

constexpr unsigned kMdsPolynomial = 0x169;
constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};

constexpr unsigned kReedSolomonPolynomial = 0x14D;
constexpr uint8_t kReedSolomon[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

/// Which of q0 and q1 each byte of the function h passes before it meets key word i, and which at the end.
constexpr uint8_t kQBeforeKeyWord[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}};
constexpr uint8_t kLastQ[4] = {1, 0, 1, 0};

constexpr auto kQ = [] {
    std::array<std::array<uint8_t, 256>, 2> q{};
    for (size_t which = 0; which < 2; ++which) {
        for (unsigned x = 0; x < 256; ++x) {
            unsigned a = x / 16, b = x % 16;
            for (size_t box = 0; box < 4; box += 2) {
                // Modulo 16 this is a XOR b rotated right by one bit XOR 8a. It must be computed
                // before `a` is replaced. For q0 and x = 0 the pair (a, b) goes from (0, 0) to (8,
                // 14) and then (9, 10), which gives 16 * 10 + 9 = 0xA9.
                const unsigned mixed = (a ^ (b >> 1) ^ (b << 3) ^ (a << 3)) % 16;
                a = kNibbleBoxes[which][box][a ^ b];
                b = kNibbleBoxes[which][box + 1][mixed];
            }
            q[which][x] = static_cast<uint8_t>(16 * b + a);
        }
    }
    return q;
}();

/// The last permutation of each byte, times that byte's column of the MDS matrix.
constexpr auto kMdsColumns = [] {
    std::array<std::array<uint32_t, 256>, 4> columns{};
    for (size_t column = 0; column < 4; ++column) {
        for (size_t x = 0; x < 256; ++x) {
            const uint8_t y = kQ[kLastQ[column]][x];
            for (size_t row = 0; row < 4; ++row) {
                // Row 0 lands in the lowest byte, so XORing one entry from each column multiplies
                // the matrix by a whole vector.
                columns[column][x] |= uint32_t{GaloisMultiply(y, kMds[row][column], kMdsPolynomial)} << (8 * row);
            }
        }
    }
    return columns;
}();

/// What the value `x` at byte `position` contributes to the function h.
uint32_t ShareOfH(size_t position, uint8_t x, std::span<const uint32_t> keyWords) {
    // Runs from the last key word down to word 0, so a shorter key just skips the first steps:
    // with two words only i = 1 and i = 0 are done. No byte depends on the other positions until
    // the final XOR, which is what lets ExpandKey tabulate each position separately.
    for (size_t i = keyWords.size(); i-- > 0;) x = kQ[kQBeforeKeyWord[i][position]][x] ^ ByteOf(keyWords[i], position);
    return kMdsColumns[position][x];
}

/// The function h of the word whose four bytes are all `x`.
uint32_t H(size_t x, std::span<const uint32_t> keyWords) {
    uint32_t sum = 0;
    for (size_t position = 0; position < 4; ++position) sum ^= ShareOfH(position, static_cast<uint8_t>(x), keyWords);
    return sum;
}

uint32_t ReedSolomonWord(const uint8_t* eightBytes) {
    uint32_t word = 0;
    for (size_t row = 0; row < 4; ++row) {
        for (size_t i = 0; i < 8; ++i) {
            word ^= uint32_t{GaloisMultiply(eightBytes[i], kReedSolomon[row][i], kReedSolomonPolynomial)} << (8 * row);
        }
    }
    return word;
}

}  // namespace

TwoFish::TwoFish() : SoftwareBlockCipher(kDescription, 16) {}

void TwoFish::ExpandKey(const Blob& key) {
    // The number of 64-bit key parts: 2, 3 or 4 for keys of 16, 24 or 32 bytes.
    const size_t k = key.size() / 8;
    SecretArray<uint32_t, 4> even{}, odd{}, boxKey{};
    for (size_t i = 0; i < k; ++i) {
        even[i] = LoadWord<kOrder>(key.data() + 8 * i);
        odd[i] = LoadWord<kOrder>(key.data() + 8 * i + 4);
        // The box key is stored in reverse: of a 16-byte key, the first eight bytes give word 1
        // and the last eight word 0. ShareOfH starts at the highest index, so the order matters.
        boxKey[k - 1 - i] = ReedSolomonWord(key.data() + 8 * i);
    }
    for (size_t i = 0; i < subkeys_.size(); i += 2) {
        const uint32_t a = H(i, {even.data(), k});
        const uint32_t b = std::rotl(H(i + 1, {odd.data(), k}), 8);
        // These sums wrap modulo 2^32, as the cipher requires. The same a + b and a + 2b pattern
        // returns in RoundFunction.
        subkeys_[i] = a + b;
        subkeys_[i + 1] = std::rotl(a + 2 * b, 9);
    }
    // Works out h for all 256 values at each position, so that G needs only four look-ups per word
    // instead of the whole chain of permutations.
    for (size_t position = 0; position < 4; ++position) {
        for (size_t x = 0; x < 256; ++x)
            boxes_[position][x] = ShareOfH(position, static_cast<uint8_t>(x), {boxKey.data(), k});
    }
}

uint32_t TwoFish::G(uint32_t word) const {
    return boxes_[0][ByteOf(word, 0)] ^ boxes_[1][ByteOf(word, 1)] ^ boxes_[2][ByteOf(word, 2)] ^
           boxes_[3][ByteOf(word, 3)];
}

std::array<uint32_t, 2> TwoFish::RoundFunction(size_t round, uint32_t first, uint32_t second) const {
    const uint32_t t0 = G(first), t1 = G(std::rotl(second, 8));
    return {t0 + t1 + subkeys_[kFirstRoundKey + 2 * round], t0 + 2 * t1 + subkeys_[kFirstRoundKey + 2 * round + 1]};
}

void TwoFish::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    auto r = LoadWords<kOrder, 4>(in);
    for (size_t i = 0; i < 4; ++i) r[i] ^= subkeys_[i];
    Unrolled<kRounds>([&](size_t round) {
        const auto [f0, f1] = RoundFunction(round, r[0], r[1]);
        // The right side is built from the old words before the assignment. The halves trade
        // places in every round, and the unchanged pair moves to the back, where decryption finds
        // the inputs to recompute f0 and f1.
        r = {std::rotr(r[2] ^ f0, 1), std::rotl(r[3], 1) ^ f1, r[0], r[1]};
    });
    // Reading from index 2 cancels the exchange of the last round: output word 0 comes from r[2],
    // word 2 from r[0].
    for (size_t i = 0; i < 4; ++i) StoreWord<kOrder>(r[(i + 2) % 4] ^ subkeys_[kFirstOutputKey + i], out + 4 * i);
}

void TwoFish::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    auto r = LoadWords<kOrder, 4>(in);
    for (size_t i = 0; i < 4; ++i) r[i] ^= subkeys_[kFirstOutputKey + i];
    Unrolled<kRounds>([&](size_t done) {
        const auto [f0, f1] = RoundFunction(kRounds - 1 - done, r[0], r[1]);
        // Inverts the encryption step: a word rotated after the XOR is now rotated back before it,
        // and the other way round.
        r = {std::rotl(r[2], 1) ^ f0, std::rotr(r[3] ^ f1, 1), r[0], r[1]};
    });
    for (size_t i = 0; i < 4; ++i) StoreWord<kOrder>(r[(i + 2) % 4] ^ subkeys_[i], out + 4 * i);
}

std::unique_ptr<IBlockCipher> CreateTwoFish() {
    return tulnew<TwoFish>();
}

}  // namespace tul::bc
