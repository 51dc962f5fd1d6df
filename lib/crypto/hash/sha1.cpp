/*
 * Runs the eighty steps of SHA-1 or SHA-0 over one 64-byte block, in four rounds of twenty that
 * differ in function and constant. The message schedule is expanded in place while the steps run,
 * so they must go in order. SHA1::FinalizeRaw offers a second way to end a message.
 */
#include "lib/crypto/hash/sha1.h"

namespace tul::md {
namespace {

/// SHA-0 and SHA-1 differ only in the rotation of the expanded words.
template <int kScheduleRotation>
void CompressSha(Sha1Design::State& state, const uint8_t* block) {
    auto w = LoadWords<std::endian::big, 16>(block);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    const auto round = [&](size_t first, uint32_t constant, auto function) {
        for (size_t t = first; t < first + 20; ++t) {
            // Sixteen slots hold the schedule. At t = 16, slot 0 still has word 0 and becomes the
            // rotated XOR of words 13, 8, 2 and 0.
            uint32_t& word = w[t % 16];
            if (t >= 16)
                word = std::rotl(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ word, kScheduleRotation);
            // The function is called afresh in each step, since it reads b, c and d by reference
            // after they have moved on.
            const uint32_t next = std::rotl(a, 5) + function() + e + constant + word;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
    };
    round(0, 0x5A827999, [&] { return Choose(b, c, d); });
    round(20, 0x6ED9EBA1, [&] { return b ^ c ^ d; });
    round(40, 0x8F1BBCDC, [&] { return Majority(b, c, d); });
    round(60, 0xCA62C1D6, [&] { return b ^ c ^ d; });
    // Adding to the old state, not replacing it, keeps the steps from being run backwards.
    AddTo(state, {a, b, c, d, e});
}

}  // namespace

void Sha1Design::Compress(State& state, const uint8_t* block) {
    CompressSha<1>(state, block);
}

void Sha0Design::Compress(State& state, const uint8_t* block) {
    CompressSha<0>(state, block);
}

std::unique_ptr<IHashAlg> SHA1::Clone() const {
    return tulnew<SHA1>(*this);
}

void SHA1::FinalizeRaw() {
    RequirePartialBlock(Sha1Design::kName, "FinalizeRaw");
    writeBlock(ZeroFilledBlock().data());
    PublishState();
}

std::unique_ptr<IHashAlg> CreateSHA1() {
    return tulnew<SHA1>();
}

std::unique_ptr<IHashAlg> CreateSHA0() {
    return tulnew<SHA0>();
}

}  // namespace tul::md
