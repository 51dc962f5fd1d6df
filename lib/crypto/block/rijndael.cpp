#include "lib/crypto/block/rijndael.h"

#include "lib/crypto/block/galois_field.h"
#include "lib/crypto/block/rijndael_x86.h"

namespace tul::bc {
namespace {

constexpr CipherDescription<IBlockCipher> kDescription{"Rijndael", CreateRijndael, {.min = 16, .max = 32, .step = 8}};
constexpr auto kOrder = std::endian::little;

using Box = std::array<uint8_t, 256>;
using Column = std::array<uint8_t, 4>;

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    return GaloisMultiply(a, b, 0x11B);
}

/// The inverse in the field, then the affine map of FIPS 197, 5.1.1.
constexpr Box kSBox = [] {
    constexpr uint8_t kGenerator = 0x03, kGeneratorInverse = 0xF6, kAffineConstant = 0x63;
    Box box{kAffineConstant};
    uint8_t x = 1, inverse = 1;
    do {
        box[x] = kAffineConstant;
        for (int bits = 0; bits <= 4; ++bits) box[x] ^= std::rotl(inverse, bits);
        x = Multiply(x, kGenerator);
        inverse = Multiply(inverse, kGeneratorInverse);
    } while (x != 1);
    return box;
}();

constexpr Box kInverseSBox = [] {
    Box box{};
    for (size_t x = 0; x < box.size(); ++x) box[kSBox[x]] = static_cast<uint8_t>(x);
    return box;
}();

/// The first columns of the matrices of MixColumns and InvMixColumns; the others are their rotations.
constexpr Column kMix = {0x02, 0x01, 0x01, 0x03};
constexpr Column kInverseMix = {0x0E, 0x09, 0x0D, 0x0B};

/// What `value` in `row` adds to its column when that is mixed.
constexpr uint32_t Mixed(uint8_t value, size_t row, const Column& mix) {
    uint32_t column = 0;
    for (size_t i = 0; i < 4; ++i) column |= uint32_t{Multiply(value, mix[i])} << (8 * i);
    return std::rotl(column, static_cast<int>(8 * row));
}

/// All that tells the cipher from the equivalent inverse cipher.
struct Direction {
    constexpr Direction(const Box& substitution, const Column& mix, size_t shift) : box(substitution), rowShift(shift) {
        for (size_t x = 0; x < box.size(); ++x) {
            const uint32_t column = Mixed(box[x], 0, mix);
            for (size_t row = 0; row < 4; ++row)
                substitutedAndMixed[row][x] = std::rotl(column, static_cast<int>(8 * row));
        }
    }

    Box box;
    size_t rowShift;
    std::array<std::array<uint32_t, 256>, 4> substitutedAndMixed{};
};

constexpr Direction kForward(kSBox, kMix, 1);
constexpr Direction kBackward(kInverseSBox, kInverseMix, 3);

template <const Direction& kDirection>
void RunRounds(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out) {
    auto state = LoadWords<kOrder, 4>(in);
    for (uint32_t& column : state) column ^= *roundKeys++;

    const auto round = [&](auto contribution) {
        const auto before = state;
        Unrolled<4>([&](size_t column) {
            state[column] = *roundKeys++;
            Unrolled<4>([&](size_t row) {
                state[column] ^= contribution(row, ByteOf(before[(column + row * kDirection.rowShift) % 4], row));
            });
        });
    };
    for (size_t i = 1; i < rounds; ++i) {
        round([](size_t row, uint8_t x) { return kDirection.substitutedAndMixed[row][x]; });
    }
    round([](size_t row, uint8_t x) { return uint32_t{kDirection.box[x]} << (8 * row); });
    StoreWords<kOrder>(state, out);
}

uint32_t SubWord(uint32_t word) {
    uint32_t result = 0;
    for (size_t row = 0; row < 4; ++row) result |= uint32_t{kSBox[ByteOf(word, row)]} << (8 * row);
    return result;
}

uint32_t InvMixColumn(uint32_t column) {
    uint32_t result = 0;
    for (size_t row = 0; row < 4; ++row) result ^= kBackward.substitutedAndMixed[row][kSBox[ByteOf(column, row)]];
    return result;
}

}  // namespace

Rijndael::Rijndael([[maybe_unused]] Code code)
    : SoftwareBlockCipher(kDescription, 16), encrypt_(RunRounds<kForward>), decrypt_(RunRounds<kBackward>) {
#ifdef TUL_X86_CRYPTO
    if (code == Code::Fastest && HasAesInstructions()) {
        encrypt_ = x86::EncryptAes;
        decrypt_ = x86::DecryptAes;
    }
#endif
}

void Rijndael::ExpandKey(const Blob& key) {
    const size_t keyWords = key.size() / 4;
    rounds_ = keyWords + 6;
    const size_t words = 4 * (rounds_ + 1);
    encryptionKeys_.fill(0);
    decryptionKeys_.fill(0);

    auto& w = encryptionKeys_;
    for (size_t i = 0; i < keyWords; ++i) w[i] = LoadWord<kOrder>(key.data() + 4 * i);
    uint8_t roundConstant = 1;
    for (size_t i = keyWords; i < words; ++i) {
        uint32_t previous = w[i - 1];
        if (i % keyWords == 0) {
            previous = SubWord(std::rotr(previous, 8)) ^ roundConstant;
            roundConstant = Multiply(roundConstant, 2);
        } else if (keyWords > 6 && i % keyWords == 4) {
            previous = SubWord(previous);
        }
        w[i] = w[i - keyWords] ^ previous;
    }

    for (size_t i = 0; i < words; ++i) {
        const size_t round = i / 4;
        const uint32_t column = w[4 * (rounds_ - round) + i % 4];
        decryptionKeys_[i] = round == 0 || round == rounds_ ? column : InvMixColumn(column);
    }
}

void Rijndael::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    encrypt_(encryptionKeys_.data(), rounds_, in, out);
}

void Rijndael::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    decrypt_(decryptionKeys_.data(), rounds_, in, out);
}

std::unique_ptr<IBlockCipher> CreateRijndael() {
    return tulnew<Rijndael>();
}

}  // namespace tul::bc
