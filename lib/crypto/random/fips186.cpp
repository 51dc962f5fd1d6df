/*
 * Produces output in blocks of 20 bytes, each the SHA-1 result over XKEY, and moves XKEY on as
 * soon as a block is made. Read hands out block_ from the front, with unread_ counting what is
 * left. Write and SetParam change XKEY and set unread_ to 0, so that the next Read starts with a
 * block from the new key.
 */
#include "lib/crypto/random/fips186.h"

#include "lib/core/ber_coder.h"
#include "lib/crypto/hash/sha1.h"
#include "lib/crypto/random/random_seed.h"

namespace tul {
namespace {

constexpr size_t kSize = 20;

// An input of 3 bytes gets 17 zeros in front; one of 25 loses its last 5.
Blob Fitted(ByteView bytes) {
    const Blob kept(bytes.first(std::min(bytes.size(), kSize)));
    return Blob(kSize - kept.size()) + kept;
}

[[noreturn]] void RefuseParameter(const char* where) {
    throw InvalidAlgorithmParameterException("parameter not supported", where);
}

}  // namespace

FIPS186::FIPS186() : xkey_(RandomSeed::GetSeed()) {
    if (xkey_.size() < kSize) throw OutOfRangeException("seed has not enough bits", "FIPS186::getSeed()");
    xkey_.resize(kSize);
}

void FIPS186::Write(ByteView input) {
    AddToKey(Fitted(input), 0);
    unread_ = 0;
}

void FIPS186::Read(std::span<uint8_t> out) {
    if (unread_ == 0 && !out.empty()) NextBlock();
    for (uint8_t& byte : out) {
        byte = block_[kSize - unread_];
        // Refilling at once keeps unread_ above 0, so the index in the line above stays inside the
        // block.
        if (--unread_ == 0) NextBlock();
    }
}

void FIPS186::NextBlock() {
    md::SHA1 g;
    g.Write(xkey_);
    g.FinalizeRaw();
    g.Read(block_, kSize);
    unread_ = kSize;
    // XKEY becomes XKEY + block + 1.
    AddToKey(block_, 1);
}

// Adds two big-endian numbers from the last byte to the first. The carry out of the first byte is
// dropped, so the sum is taken modulo 2^160.
void FIPS186::AddToKey(const Blob& addend, unsigned carry) {
    for (size_t i = kSize; i-- > 0; carry >>= 8) {
        carry += xkey_[i] + addend[i];
        xkey_[i] = static_cast<uint8_t>(carry);
    }
}

void FIPS186::Import(const Blob& state) {
    const BERCoder sequence = BERCoder::Decode(state);
    if (sequence.getTag() != tag::Sequence || sequence[0].getTag() != tag::OctetString) {
        throw LogicalException("bad format", "FIPS186::Import");
    }
    // Checked here because SetParam would pad or cut another size without complaint.
    if (sequence[0].getSize() != kSize) throw OutOfRangeException("invalid XKEY size", "FIPS186::Import()");
    SetParam(KeyParam::GeneratorState, sequence[0].getValue());
}

Blob FIPS186::Export() const {
    return ber::Sequence(ber::OctetString(xkey_)).Export();
}

void FIPS186::SetParam(KeyParam, int32_t) {
    RefuseParameter("FIPS186::SetParam");
}

void FIPS186::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::GeneratorState) RefuseParameter("FIPS186::SetParam");
    xkey_ = Fitted(value);
    unread_ = 0;
}

int32_t FIPS186::GetParam(KeyParam) const {
    RefuseParameter("FIPS186::GetParam");
}

void FIPS186::GetParam(KeyParam id, Blob& value) const {
    if (id != KeyParam::GeneratorState) RefuseParameter("FIPS186::GetParam");
    value = xkey_;
}

}  // namespace tul
