#include "lib/crypto/block/blowfish.h"

#include <algorithm>
#include <span>

#include "lib/crypto/block/blowfish_tables.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"BlowFish", CreateBlowFish, {.min = 4, .max = 56, .step = 1}};
constexpr auto kOrder = std::endian::big;
constexpr size_t kRounds = 16;

}  // namespace

BlowFish::BlowFish() : SoftwareBlockCipher(kDescription, 8) {}

void BlowFish::ExpandKey(const Blob& key) {
    std::copy(kBlowfishInitialP.begin(), kBlowfishInitialP.end(), p_.begin());
    std::copy(kBlowfishInitialBoxes.begin(), kBlowfishInitialBoxes.end(), boxes_.begin());
    for (size_t i = 0; i < 4 * p_.size(); ++i) p_[i / 4] ^= uint32_t{key[i % key.size()]} << (24 - 8 * (i % 4));

    std::array<uint32_t, 2> block{};
    const auto replace = [&](std::span<uint32_t> words) {
        for (size_t i = 0; i < words.size(); i += 2) {
            block = Encipher(block);
            words[i] = block[0];
            words[i + 1] = block[1];
        }
    };
    replace(p_);
    for (auto& box : boxes_) replace(box);
}

uint32_t BlowFish::Scramble(uint32_t half) const {
    return ((boxes_[0][ByteOf(half, 3)] + boxes_[1][ByteOf(half, 2)]) ^ boxes_[2][ByteOf(half, 1)]) +
           boxes_[3][ByteOf(half, 0)];
}

std::array<uint32_t, 2> BlowFish::Encipher(std::array<uint32_t, 2> block) const {
    auto [left, right] = block;
    for (size_t round = 0; round < kRounds; ++round) {
        left ^= p_[round];
        right ^= Scramble(left);
        std::swap(left, right);
    }
    return {right ^ p_[kRounds + 1], left ^ p_[kRounds]};
}

void BlowFish::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    StoreWords<kOrder>(Encipher(LoadWords<kOrder, 2>(in)), out);
}

void BlowFish::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    auto [left, right] = LoadWords<kOrder, 2>(in);
    for (size_t round = kRounds + 1; round > 1; --round) {
        left ^= p_[round];
        right ^= Scramble(left);
        std::swap(left, right);
    }
    StoreWords<kOrder>(std::array{right ^ p_[0], left ^ p_[1]}, out);
}

std::unique_ptr<IBlockCipher> CreateBlowFish() {
    return tulnew<BlowFish>();
}

}  // namespace tul::bc
