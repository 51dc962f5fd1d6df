/*
 * Turns one number modulo N into a stream of bits: its low bits are given out, then it is squared
 * to get the next ones. Initialize starts it from a system seed and a table modulus, Write stirs
 * input into it, and Read collects its bytes from NextBit. Import and the setters for numbers meet
 * in SetNumber.
 */
#include "lib/crypto/random/bbs.h"

#include <bit>

#include "lib/core/ber_coder.h"
#include "lib/crypto/hash/ripemd.h"
#include "lib/crypto/hash/sha1.h"
#include "lib/crypto/random/bbs_moduli.h"
#include "lib/crypto/random/random_seed.h"

namespace tul {
namespace {

Integer BuiltInModulus(int32_t bits) {
    for (const BBSModulus& modulus : kBBSModuli) {
        if (modulus.bits == bits) return Integer(modulus.hexadecimal, 16);
    }
    return Integer(kBBSModuli[0].hexadecimal, 16);
}

[[noreturn]] void RefuseParameter(const char* where) {
    throw InvalidAlgorithmParameterException("parameter not supported", where);
}

// SetNumber relies on this check, because it takes any id other than Modulus for the state.
void RequireNumberParameter(KeyParam id, const char* where) {
    if (id != KeyParam::Modulus && id != KeyParam::GeneratorState) RefuseParameter(where);
}

}  // namespace

BBS::BBS(bool multiBit, int32_t modulusSize) : multiBit_(multiBit) {
    Initialize(modulusSize);
}

void BBS::Initialize(int32_t modulusSize) {
    const Integer modulus = BuiltInModulus(modulusSize);
    Blob seed;
    // A seed that shares a factor with the modulus is drawn again. That includes zero, whose GCD
    // with the modulus is the modulus itself.
    do {
        seed = RandomSeed::GetSeed();
    } while (!Integer().SetGCD(Integer::FromOctetString(seed), modulus).IsOne());

    // Until a square has wrapped around the modulus, its low bits depend only on the low bits of the seed.
    state_ = Modulo(CreateModuloRing(modulus), Integer::FromOctetString(seed));
    // With a 20-byte seed and a modulus of 1024 bits, the loop runs for 160, 320 and 640, so three
    // squarings.
    for (size_t bits = 8 * seed.size(); bits <= modulus.BitLength(); bits *= 2) state_.Square();
    // A bit length of 1024 has a bit width of 11, which gives 10 bits for each square.
    bitsLeft_ = bitsPerStep_ = multiBit_ ? std::bit_width(modulus.BitLength()) - 1 : 1;
}

// The exponent is a digest over the old state and the input, so the result depends on both. The
// power is combined with the old state by XOR, and the last squaring makes the new state a square
// again.
void BBS::Write(ByteView input) {
    const Blob state = state_.GetValue().Export();
    const Blob inner = md::SHA1().Process(state + Blob(input));
    const Integer exponent = Integer::FromOctetString(md::Ripemd160().Process(state + inner));
    Integer mixed = state_.Pow(exponent).GetValue();
    mixed ^= state_.GetValue();
    state_ = mixed;
    state_.Square();
}

void BBS::Read(std::span<uint8_t> out) {
    for (uint8_t& byte : out) {
        unsigned bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 1 | NextBit();
        byte = static_cast<uint8_t>(bits);
    }
}

// Hands out the low bits from the highest down and squares only when the next bit is needed. With
// 10 bits for each square, the first byte takes bits 9 to 2, and the second takes bits 1 and 0,
// then 9 to 4 of the next square.
bool BBS::NextBit() {
    if (bitsLeft_ == 0) {
        state_.Square();
        bitsLeft_ = bitsPerStep_;
    }
    return state_.GetValue().GetBit(--bitsLeft_);
}

void BBS::Import(const Blob& state) {
    const BERCoder sequence = BERCoder::Decode(state);
    if (sequence.getTag() != tag::Sequence || sequence.getSize() != 2 || sequence[0].getTag() != tag::Integer ||
        sequence[1].getTag() != tag::Integer) {
        throw LogicalException("bad format", "BBS::Import");
    }
    // The modulus goes first, so that the state is then assigned in the new ring and not in the
    // old one.
    SetParam(KeyParam::Modulus, sequence[0].getValue());
    SetParam(KeyParam::GeneratorState, sequence[1].getValue());
}

Blob BBS::Export() const {
    return ber::Sequence(BERCoder(tag::Integer, GetBlobParam(KeyParam::Modulus)),
                         BERCoder(tag::Integer, GetBlobParam(KeyParam::GeneratorState)))
        .Export();
}

void BBS::SetParam(KeyParam id, std::string_view decimal) {
    RequireNumberParameter(id, "BBS::SetParam");
    SetNumber(id, Integer(decimal));
}

void BBS::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::ModulusSize) RefuseParameter("BBS::SetParam");
    Initialize(value);
}

void BBS::SetParam(KeyParam id, const Blob& value) {
    RequireNumberParameter(id, "BBS::SetParam");
    SetNumber(id, Integer::FromOctetString(value));
}

void BBS::SetNumber(KeyParam id, const Integer& value) {
    if (id == KeyParam::Modulus) {
        state_ = Modulo(CreateModuloRing(value), state_.GetValue());
    } else {
        state_ = value;
    }
}

// No parameter reads as an int, not even ModulusSize, which can be set as one.
int32_t BBS::GetParam(KeyParam) const {
    RefuseParameter("BBS::GetParam");
}

void BBS::GetParam(KeyParam id, Blob& value) const {
    RequireNumberParameter(id, "BBS::GetParam");
    value = (id == KeyParam::Modulus ? state_.GetModulus() : state_.GetValue()).Export();
}

}  // namespace tul
