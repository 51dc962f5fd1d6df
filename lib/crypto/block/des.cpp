#include "lib/crypto/block/des.h"

#include <algorithm>

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDes{"DES", CreateDES, {.min = 8, .max = 8, .step = 8}};
constexpr CipherDescription<IBlockCipher> kTripleDes{"TripleDES", CreateTripleDES, {.min = 16, .max = 24, .step = 8}};
constexpr size_t kRounds = 16;

// The tables of FIPS 46-3, where bit 1 is the most significant.
// clang-format off
constexpr uint8_t kSBoxes[8][4][16] = {
    {{14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
     { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
     { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
     {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13}},
    {{15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
     { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
     { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
     {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9}},
    {{10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
     {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
     {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
     { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12}},
    {{ 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
     {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
     {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
     { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14}},
    {{ 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
     {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
     { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
     {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3}},
    {{12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
     {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
     { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
     { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13}},
    {{ 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
     {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
     { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
     { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12}},
    {{13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
     { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
     { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
     { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}},
};
constexpr uint8_t kPermutationP[32] = {
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25,
};
constexpr uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18, 10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22, 14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4,
};
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10, 23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
constexpr int kKeyRotations[kRounds] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
// clang-format on

/// The bits of the `width`-bit `value` that `positions` names, the first one most significant.
template <size_t kCount>
constexpr uint64_t SelectBits(uint64_t value, int width, const uint8_t (&positions)[kCount]) {
    uint64_t result = 0;
    for (const uint8_t position : positions) result = (result << 1) | ((value >> (width - position)) & 1);
    return result;
}

// During the rounds both halves are kept rotated left by one bit. The inputs of S2, S4, S6 and S8 are then the low six
// bits of a half's bytes, and those of S1, S3, S5 and S7 are four bits further up: no expansion is needed.

/// Each S-box followed by P and that rotation.
constexpr auto kSpBoxes = [] {
    std::array<std::array<uint32_t, 64>, 8> boxes{};
    for (size_t box = 0; box < 8; ++box) {
        for (size_t input = 0; input < 64; ++input) {
            const uint64_t output = kSBoxes[box][((input >> 4) & 2) | (input & 1)][(input >> 1) & 15];
            boxes[box][input] =
                std::rotl(static_cast<uint32_t>(SelectBits(output << (28 - 4 * box), 32, kPermutationP)), 1);
        }
    }
    return boxes;
}();

/// The key bits of S1, S3, S5 and S7, then those of the other boxes, a byte for each box.
using RoundKey = std::array<uint32_t, 2>;

RoundKey RoundKeyOf(uint64_t halves, size_t round) {
    constexpr uint64_t kHalf = (1 << 28) - 1;
    const auto rotated = [by = kKeyRotations[round]](uint64_t half) {
        return ((half << by) | (half >> (28 - by))) & kHalf;
    };
    const uint64_t bits = SelectBits((rotated(halves >> 28) << 28) | rotated(halves & kHalf), 56, kPermutedChoice2);
    RoundKey key{};
    for (size_t box = 0; box < 8; ++box) {
        key[box % 2] = (key[box % 2] << 8) | static_cast<uint32_t>((bits >> (42 - 6 * box)) & 63);
    }
    return key;
}

inline uint32_t RoundFunction(uint32_t half, const RoundKey& key) {
    const uint32_t inputs[2] = {std::rotr(half, 4) ^ key[0], half ^ key[1]};
    const auto output = [&](size_t box) { return kSpBoxes[box][ByteOf(inputs[box % 2], 3 - box / 2) & 63]; };
    // The boxes share no output bits, so any operator joins them; mixing them keeps the compiler from chaining all
    // eight.
    return ((output(1) | output(3)) + (output(5) | output(7))) ^ ((output(0) | output(2)) + (output(4) | output(6)));
}

/// Exchanges the bits of one half that `mask` selects with those `distance` places higher in the other half.
struct BitExchange {
    bool leftIsHigher;
    int distance;
    uint32_t mask;

    void Apply(uint32_t& left, uint32_t& right) const {
        uint32_t& higher = leftIsHigher ? left : right;
        uint32_t& lower = leftIsHigher ? right : left;
        const uint32_t difference = ((higher >> distance) ^ lower) & mask;
        lower ^= difference;
        higher ^= difference << distance;
    }
};

/// In reverse order these are the final permutation.
constexpr BitExchange kInitialPermutation[5] = {
    {true, 4, 0x0F0F0F0F},  {true, 16, 0x0000FFFF}, {false, 2, 0x33333333},
    {false, 8, 0x00FF00FF}, {true, 1, 0x55555555},
};

}  // namespace

DesCascade::DesCascade(const CipherDescription<IBlockCipher>& description, size_t passes)
    : SoftwareBlockCipher(description, 8), passes_(passes) {}

void DesCascade::ExpandKey(const Blob& key) {
    for (size_t pass = 0; pass < passes_; ++pass) {
        const auto part = LoadWord<std::endian::big, uint64_t>(key.data() + 8 * pass % key.size());
        const uint64_t halves = SelectBits(part, 64, kPermutedChoice1);
        for (size_t round = 0; round < kRounds; ++round) {
            encryption_[kRounds * pass + round] = RoundKeyOf(halves, pass == 1 ? kRounds - 1 - round : round);
        }
    }
    std::reverse_copy(encryption_.data(), encryption_.data() + kRounds * passes_, decryption_.data());
}

void DesCascade::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    Run(encryption_, in, out);
}

void DesCascade::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    Run(decryption_, in, out);
}

void DesCascade::Run(const Schedule& schedule, const uint8_t* in, uint8_t* out) const {
    uint32_t left = LoadWord<std::endian::big>(in), right = LoadWord<std::endian::big>(in + 4);
    Unrolled<5>([&](auto i) { kInitialPermutation[i].Apply(left, right); });
    left = std::rotl(left, 1);
    right = std::rotl(right, 1);

    const RoundKey* key = schedule.data();
    for (size_t pass = 0; pass < passes_; ++pass) {
        for (size_t round = 0; round < kRounds; round += 2) {
            left ^= RoundFunction(right, *key++);
            right ^= RoundFunction(left, *key++);
        }
        std::swap(left, right);
    }

    left = std::rotr(left, 1);
    right = std::rotr(right, 1);
    Unrolled<5>([&](auto i) { kInitialPermutation[4 - i].Apply(left, right); });
    StoreWord<std::endian::big>((uint64_t{left} << 32) | right, out);
}

DES::DES() : DesCascade(kDes, 1) {}

TripleDES::TripleDES() : DesCascade(kTripleDes, 3) {}

size_t TripleDES::GetNextKeySize(size_t size) const {
    if (size >= GetMaxKeySize()) throw InvalidKeyException("out of bound", "TripleDES::GetNextKeySize");
    return DesCascade::GetNextKeySize(size);
}

std::unique_ptr<IBlockCipher> CreateDES() {
    return tulnew<DES>();
}

std::unique_ptr<IBlockCipher> CreateTripleDES() {
    return tulnew<TripleDES>();
}

}  // namespace tul::bc
