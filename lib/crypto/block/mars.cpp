#include "lib/crypto/block/mars.h"

#include "lib/crypto/block/mars_tables.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"Mars", CreateMars, {.min = 16, .max = 56, .step = 4}};
constexpr auto kOrder = std::endian::little;
constexpr size_t kMixingRounds = 8, kCoreRounds = 16;
constexpr size_t kFirstCoreKey = 4, kFirstOutputKey = 36;
constexpr size_t kFirstFixingWord = 265;

using Block = std::array<uint32_t, 4>;

uint32_t S(uint32_t word) {
    return kMarsSBox[word % kMarsSBox.size()];
}

uint32_t S0(uint32_t word, size_t byte) {
    return kMarsSBox[ByteOf(word, byte)];
}

uint32_t S1(uint32_t word, size_t byte) {
    return kMarsSBox[256 + ByteOf(word, byte)];
}

uint32_t RotateBy(uint32_t word, uint32_t amount) {
    return std::rotl(word, static_cast<int>(amount % 32));
}

Block Reversed(const Block& d) {
    return {d[3], d[2], d[1], d[0]};
}

void MixForward(Block& block) {
    for (size_t round = 0; round < kMixingRounds; ++round) {
        auto [a, b, c, d] = block;
        b = (b ^ S0(a, 0)) + S1(a, 1);
        c += S0(a, 2);
        d ^= S1(a, 3);
        a = std::rotr(a, 24);
        if (round % 4 == 0) a += d;
        if (round % 4 == 1) a += b;
        block = {b, c, d, a};
    }
}

/// The inverse of `MixForward` on the reversed words, which lets both directions share the two phases.
void MixBackward(Block& block) {
    for (size_t round = 0; round < kMixingRounds; ++round) {
        auto [a, b, c, d] = block;
        if (round % 4 == 2) a -= d;
        if (round % 4 == 3) a -= b;
        block = {b ^ S1(a, 0), c - S0(a, 3), (d - S1(a, 2)) ^ S0(a, 1), std::rotl(a, 24)};
    }
}

/// The E-function: its left, middle and right outputs.
std::array<uint32_t, 3> Expand(uint32_t word, const uint32_t* roundKeys) {
    const uint32_t middle = word + roundKeys[0];
    const uint32_t halfway = std::rotl(std::rotl(word, 13) * roundKeys[1], 5);
    const uint32_t right = std::rotl(halfway, 5);
    return {RotateBy(S(middle) ^ halfway ^ right, right), RotateBy(middle, halfway), right};
}

/// The inner bits of every run of ten or more equal bits, without the two lowest bits of the word.
uint32_t LongRunMask(uint32_t word) {
    constexpr uint32_t kRun = 0x3FF, kInnerBits = 0x1FE;
    uint32_t mask = 0;
    for (int low = 0; low <= 22; ++low) {
        const uint32_t window = (word >> low) & kRun;
        if (window == 0 || window == kRun) mask |= kInnerBits << low;
    }
    return mask & ~3u;
}

}  // namespace

Mars::Mars() : SoftwareBlockCipher(kDescription, 16) {}

void Mars::ExpandKey(const Blob& key) {
    constexpr uint32_t kWords = 15;
    SecretArray<uint32_t, kWords> t{};
    const auto keyWords = static_cast<uint32_t>(key.size() / 4);
    for (size_t i = 0; i < keyWords; ++i) t[i] = LoadWord<kOrder>(key.data() + 4 * i);
    t[keyWords] = keyWords;

    const auto before = [&](size_t i, size_t distance) { return t[(i + kWords - distance) % kWords]; };
    for (uint32_t pass = 0; pass < 4; ++pass) {
        for (uint32_t i = 0; i < kWords; ++i) t[i] ^= std::rotl(before(i, 7) ^ before(i, 2), 3) ^ (4 * i + pass);
        for (int stir = 0; stir < 4; ++stir) {
            for (size_t i = 0; i < kWords; ++i) t[i] = std::rotl(t[i] + S(before(i, 1)), 9);
        }
        for (size_t i = 0; i < 10; ++i) subkeys_[10 * pass + i] = t[4 * i % kWords];
    }

    // The subkeys that multiply must end in two ones and hold no long runs.
    for (size_t i = kFirstCoreKey + 1; i < kFirstOutputKey; i += 2) {
        const uint32_t pattern = RotateBy(kMarsSBox[kFirstFixingWord + subkeys_[i] % 4], subkeys_[i - 1]);
        const uint32_t factor = subkeys_[i] | 3;
        subkeys_[i] = factor ^ (pattern & LongRunMask(factor));
    }
}

void Mars::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    Block block = LoadWords<kOrder, 4>(in);
    for (size_t i = 0; i < 4; ++i) block[i] += subkeys_[i];
    MixForward(block);
    for (size_t round = 0; round < kCoreRounds; ++round) {
        auto [a, b, c, d] = block;
        const auto [left, middle, right] = Expand(a, &subkeys_[kFirstCoreKey + 2 * round]);
        const bool firstHalf = round < kCoreRounds / 2;
        (firstHalf ? b : d) += left;
        (firstHalf ? d : b) ^= right;
        block = {b, c + middle, d, std::rotl(a, 13)};
    }
    MixBackward(block);
    for (size_t i = 0; i < 4; ++i) block[i] -= subkeys_[kFirstOutputKey + i];
    StoreWords<kOrder>(block, out);
}

void Mars::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    Block block = LoadWords<kOrder, 4>(in);
    for (size_t i = 0; i < 4; ++i) block[i] += subkeys_[kFirstOutputKey + i];
    block = Reversed(block);
    MixForward(block);
    for (size_t round = kCoreRounds; round-- > 0;) {
        auto [a, d, c, b] = block;
        a = std::rotr(a, 13);
        const auto [left, middle, right] = Expand(a, &subkeys_[kFirstCoreKey + 2 * round]);
        const bool firstHalf = round < kCoreRounds / 2;
        (firstHalf ? b : d) -= left;
        (firstHalf ? d : b) ^= right;
        block = {d, c - middle, b, a};
    }
    MixBackward(block);
    block = Reversed(block);
    for (size_t i = 0; i < 4; ++i) block[i] -= subkeys_[i];
    StoreWords<kOrder>(block, out);
}

std::unique_ptr<IBlockCipher> CreateMars() {
    return tulnew<Mars>();
}

}  // namespace tul::bc
