#pragma once

#include "lib/crypto/hash/hash_alg.h"
#include "lib/crypto/secret_array.h"
#include "lib/crypto/words.h"

namespace tul::md {

/// A digest that compresses blocks of sixteen words and ends the message with a one bit, zeros and its length.
///
/// The `Design` gives the rest: `State` (an array of words), `kInitial`, `Compress(State&, block)`, the byte order
/// `kOrder`, `kDigestSize`, the class name `kName` and the factory `kCreate`.
template <class Design>
class MerkleDamgard : public HashAlg {
public:
    MerkleDamgard() : HashAlg(16 * sizeof(Word)) {}

    std::unique_ptr<IHashAlg> Clone() const override { return tulnew<MerkleDamgard>(*this); }
    size_t GetDigestSize() const final { return Design::kDigestSize; }
    Factory<IHashAlg> GetCreatePointer() const final { return Design::kCreate; }

protected:
    void writeBlock(const uint8_t* block) final { Design::Compress(state_, block); }

    /// Makes the leading words of the chaining value the output.
    void PublishState() {
        Output().resize(Design::kDigestSize);
        for (size_t i = 0; i < Design::kDigestSize / sizeof(Word); ++i) {
            StoreWord<Design::kOrder>(state_[i], Output().data() + i * sizeof(Word));
        }
    }

private:
    using State = typename Design::State;
    using Word = typename State::value_type;

    void writeLastBlock() final {
        constexpr size_t kLengthFieldSize = 2 * sizeof(Word);
        RequirePartialBlock(Design::kName, "writeLastBlock");
        const std::span<uint8_t> block = ZeroFilledBlock();
        block[Pending().size()] = 0x80;
        if (Pending().size() + 1 > block.size() - kLengthFieldSize) {
            writeBlock(block.data());
            std::fill(block.begin(), block.end(), 0);
        }
        StoreWord<Design::kOrder>(MessageBits(), block.last(sizeof(uint64_t)).data());
        writeBlock(block.data());
        PublishState();
    }

    void ResetState() final { static_cast<State&>(state_) = Design::kInitial; }

    SecretArray<Word, std::tuple_size_v<State>> state_{Design::kInitial};
};

// The pieces that the compression functions share.

/// Each bit of `selector` picks the bit of `ifSet` or of `ifClear`.
template <class Word>
constexpr Word Choose(Word selector, Word ifSet, Word ifClear) {
    return ifClear ^ (selector & (ifSet ^ ifClear));
}

template <class Word>
constexpr Word Majority(Word a, Word b, Word c) {
    return (a & b) | (c & (a | b));
}

template <class Word, size_t kSize>
void AddTo(std::array<Word, kSize>& state, const std::array<Word, kSize>& words) {
    for (size_t i = 0; i < kSize; ++i) state[i] += words[i];
}

}  // namespace tul::md
