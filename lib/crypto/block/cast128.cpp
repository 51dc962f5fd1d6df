#include "lib/crypto/block/cast128.h"

#include <algorithm>

#include "lib/crypto/block/cast128_tables.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"CAST128", CreateCAST128, {.min = 5, .max = 16, .step = 1}};
constexpr auto kOrder = std::endian::big;
constexpr size_t kLongestShortKey = 10;

// The key schedule of RFC 2144, 2.4, alternates between two registers of sixteen bytes, x and z.
using Register = SecretArray<uint8_t, 16>;

/// The positions of the bytes that go through S5, S6, S7 and S8, and of a fifth byte.
using Taps = std::array<uint8_t, 5>;

/// How one word of a register comes from the word at `source` in the other register.
struct WordRule {
    size_t source;
    Taps taps;
};

constexpr WordRule kZFromX[4] = {
    {0x0, {0xD, 0xF, 0xC, 0xE, 0x8}},
    {0x8, {0x0, 0x2, 0x1, 0x3, 0xA}},
    {0xC, {0x7, 0x6, 0x5, 0x4, 0x9}},
    {0x4, {0xA, 0x9, 0xB, 0x8, 0xB}},
};
constexpr WordRule kXFromZ[4] = {
    {0x8, {0x5, 0x7, 0x4, 0x6, 0x0}},
    {0x0, {0x0, 0x2, 0x1, 0x3, 0x2}},
    {0x4, {0x7, 0x6, 0x5, 0x4, 0x1}},
    {0xC, {0xA, 0x9, 0xB, 0x8, 0x3}},
};

/// Four subkeys are drawn from each new register value: from z, x, z and x.
constexpr Taps kSubkeyTaps[16] = {
    {0x8, 0x9, 0x7, 0x6, 0x2}, {0xA, 0xB, 0x5, 0x4, 0x6}, {0xC, 0xD, 0x3, 0x2, 0x9}, {0xE, 0xF, 0x1, 0x0, 0xC},
    {0x3, 0x2, 0xC, 0xD, 0x8}, {0x1, 0x0, 0xE, 0xF, 0xD}, {0x7, 0x6, 0x8, 0x9, 0x3}, {0x5, 0x4, 0xA, 0xB, 0x7},
    {0x3, 0x2, 0xC, 0xD, 0x9}, {0x1, 0x0, 0xE, 0xF, 0xC}, {0x7, 0x6, 0x8, 0x9, 0x2}, {0x5, 0x4, 0xA, 0xB, 0x6},
    {0x8, 0x9, 0x7, 0x6, 0x3}, {0xA, 0xB, 0x5, 0x4, 0x7}, {0xC, 0xD, 0x3, 0x2, 0x8}, {0xE, 0xF, 0x1, 0x0, 0xD},
};

uint32_t FirstFourTaps(const Register& bytes, const Taps& taps) {
    uint32_t sum = 0;
    for (size_t box = 0; box < 4; ++box) sum ^= kCastKeyBoxes[box][bytes[taps[box]]];
    return sum;
}

/// The first word taps the old register, the others what there is of the new one.
void Advance(const Register& from, Register& to, const WordRule (&rules)[4]) {
    for (size_t i = 0; i < 4; ++i) {
        const auto& [source, taps] = rules[i];
        const uint32_t tapped = FirstFourTaps(i == 0 ? from : to, taps) ^ kCastKeyBoxes[(i + 2) % 4][from[taps[4]]];
        StoreWord<kOrder>(LoadWord<kOrder>(&from[source]) ^ tapped, &to[4 * i]);
    }
}

}  // namespace

CAST128::CAST128() : SoftwareBlockCipher(kDescription, 8) {}

void CAST128::ExpandKey(const Blob& key) {
    rounds_ = key.size() <= kLongestShortKey ? 12 : 16;
    Register x{}, z{};
    std::copy(key.begin(), key.end(), x.begin());
    for (size_t i = 0; i < subkeys_.size(); ++i) {
        if (i % 8 == 0) Advance(x, z, kZFromX);
        if (i % 8 == 4) Advance(z, x, kXFromZ);
        const Register& newest = i % 8 < 4 ? z : x;
        const Taps& taps = kSubkeyTaps[i % 16];
        subkeys_[i] = FirstFourTaps(newest, taps) ^ kCastKeyBoxes[i % 4][newest[taps[4]]];
    }
}

uint32_t CAST128::RoundFunction(size_t round, uint32_t half) const {
    const uint32_t mask = subkeys_[round];
    const auto boxes = [rotation = static_cast<int>(subkeys_[16 + round] % 32)](uint32_t masked) {
        const uint32_t input = std::rotl(masked, rotation);
        std::array<uint32_t, 4> outputs;
        for (size_t box = 0; box < 4; ++box) outputs[box] = kCastRoundBoxes[box][ByteOf(input, 3 - box)];
        return outputs;
    };
    if (round % 3 == 0) {
        const auto [a, b, c, d] = boxes(mask + half);
        return ((a ^ b) - c) + d;
    }
    if (round % 3 == 1) {
        const auto [a, b, c, d] = boxes(mask ^ half);
        return ((a - b) + c) ^ d;
    }
    const auto [a, b, c, d] = boxes(mask - half);
    return ((a + b) ^ c) - d;
}

void CAST128::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    auto [left, right] = LoadWords<kOrder, 2>(in);
    for (size_t round = 0; round < rounds_; ++round) left = std::exchange(right, left ^ RoundFunction(round, right));
    StoreWords<kOrder>(std::array{right, left}, out);
}

void CAST128::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    auto [left, right] = LoadWords<kOrder, 2>(in);
    for (size_t round = rounds_; round-- > 0;) left = std::exchange(right, left ^ RoundFunction(round, right));
    StoreWords<kOrder>(std::array{right, left}, out);
}

std::unique_ptr<IBlockCipher> CreateCAST128() {
    return tulnew<CAST128>();
}

}  // namespace tul::bc
