/*
 * Does arithmetic in GF(2^m) on limb arrays that hold one bit per power of x. Elements share a
 * GF2FieldImpl, which keeps the exponents of the reduction polynomial. Multiplying and squaring
 * form a double-length product on the stack and pass it to SetReduced, which brings it back below
 * degree m. The operators that return a new element apply the in-place ones to a copy.
 */
#include "lib/math/ec/binary_field.h"

#include <algorithm>
#include <array>
#include <functional>
#include <random>

#include "lib/core/exceptions.h"
#include "lib/math/words/polynomials.h"
#include "lib/math/words/words.h"

namespace tul {
namespace {

using Product = std::array<Limb, 2 * ElementLimbs::kCapacity>;

}  // namespace

GF2FieldImpl::GF2FieldImpl(int m, int k1, int k2, int k3) {
    const bool trinomial = k2 == kAbsent && k3 == kAbsent;
    const std::vector<int> exponents = trinomial ? std::vector{m, k1, 0} : std::vector{m, k1, k2, k3, 0};
    // less_equal finds neighbours that do not fall. The closing 0 forces the last k to be at least
    // 1, so giving just one of k2 and k3 fails too: {163, 7, 6, -1, 0} has -1 before 0.
    if (m > static_cast<int>(kMaxFieldBits) ||
        std::adjacent_find(exponents.begin(), exponents.end(), std::less_equal()) != exponents.end()) {
        throw OutOfRangeException("parameters are out of range", "GF2FieldImpl::GF2FieldImpl");
    }
    exponents_.assign(exponents.begin(), exponents.end());
}

GF2FieldImpl GF2FieldImpl::ImportFieldPoly(ByteView polynomial) {
    constexpr auto kWhere = "GF2FieldImpl::ImportFieldPoly";
    if (polynomial.empty()) throw OutOfRangeException("Blob is empty", kWhere);
    const Integer bits = Integer::FromOctetString(polynomial);
    if (!bits.IsOdd()) throw OutOfRangeException("rightmost bit is zero", kWhere);

    std::vector<int> k;
    // Collects the exponents from the top down, without the constant term. The byte 0x13 is x^4 +
    // x + 1 and gives k = {4, 1}, a trinomial.
    for (std::size_t position = bits.BitLength() - 1; position > 0; --position) {
        if (!bits.GetBit(position)) continue;
        if (k.size() == 4) throw OutOfRangeException("too much seeded bits", kWhere);
        k.push_back(static_cast<int>(position));
    }
    if (k.size() == 2) return {k[0], k[1]};
    if (k.size() == 4) return {k[0], k[1], k[2], k[3]};
    throw OutOfRangeException("wrong number of seeded bits", kWhere);
}

Blob GF2FieldImpl::ExportFieldPoly(std::size_t size) const {
    Integer bits;
    for (const std::size_t exponent : exponents_) bits.SetBit(exponent);
    if (size == 0) size = bits.ByteLength();
    if (size < bits.ByteLength()) throw OutOfRangeException("size too small", "GF2FieldImpl::ExportFieldPoly");
    return bits.GetOctetString(size);
}

// field_ has to be initialized before limbs_, which reads the degree through it; the parameter has
// been moved from by then.
GF2::GF2(GF2Field field) : field_(std::move(field)), limbs_(LimbsForBits(field_->Degree())) {
    std::fill(limbs_.begin(), limbs_.end(), 0);
}

void GF2::Import(ByteView bytes) {
    if (bytes.empty()) throw OutOfRangeException("Blob is empty", "GF2::Import");
    const Integer value = Integer::FromOctetString(bytes);
    // Tested before limbs_ changes, so a refused value leaves the element as it was.
    if (value.BitLength() > field_->Degree()) throw OutOfRangeException("Blob is too long", "GF2::Import");
    std::fill(std::copy(value.GetLimbs().begin(), value.GetLimbs().end(), limbs_.begin()), limbs_.end(), 0);
}

Blob GF2::Export(std::size_t size) const {
    if (size == 0) size = field_->ElementBytes();
    if (size < field_->ElementBytes()) throw OutOfRangeException("GF2 too long", "GF2::Export");
    return ToInteger().GetOctetString(size);
}

bool GF2::IsOne() const {
    return words::BitLength(limbs_) == 1;
}

GF2& GF2::operator+=(const GF2& b) {
    if (!InSameField(b)) throw BadException("different fields", "GF2::operator+=");
    for (std::size_t i = 0; i < limbs_.size(); ++i) limbs_[i] ^= b.limbs_[i];
    return *this;
}

GF2& GF2::operator*=(const GF2& b) {
    if (!InSameField(b)) throw BadException("different fields", "GF2::operator*=");
    Product product;
    std::array<Limb, words::PolyMulWorkSize(ElementLimbs::kCapacity)> work;
    // b is read in full before SetReduced writes limbs_, so it may be this element.
    words::PolyMulKaratsuba(product.data(), limbs_.data(), b.limbs_.data(), limbs_.size(), work.data());
    return SetReduced(product.data());
}

GF2& GF2::Square() {
    Product product;
    words::PolySquareWords(product.data(), limbs_.data(), limbs_.size());
    return SetReduced(product.data());
}

// Takes a product of twice the element's limbs and uses it up: it is reduced in place, then its
// low half is copied out and wiped.
GF2& GF2::SetReduced(Limb* product) {
    words::PolyReduce({product, 2 * limbs_.size()}, field_->Exponents());
    std::copy_n(product, limbs_.size(), limbs_.begin());
    WipeLimbs(product, limbs_.size());
    return *this;
}

GF2& GF2::SetInverse() {
    std::array<Limb, words::AlmostInverseWorkSize(kMaxFieldBits)> work;
    const bool invertible = words::AlmostInverse(limbs_, field_->Exponents(), work.data());
    WipeLimbs(work.data(), work.size());
    if (!invertible) throw OutOfRangeException("zero is not invertible !", "GF2::SetInverse");
    return *this;
}

GF2 GF2::operator+(const GF2& b) const {
    GF2 sum = *this;
    sum += b;
    return sum;
}

GF2 GF2::operator*(const GF2& b) const {
    GF2 product = *this;
    product *= b;
    return product;
}

GF2 GF2::Squared() const {
    GF2 square = *this;
    square.Square();
    return square;
}

GF2 GF2::Inverse() const {
    GF2 inverse = *this;
    inverse.SetInverse();
    return inverse;
}

// IEEE 1363, A.4.7. An attempt gives z^2 + z = this * trace(tau), so in a field every second tau serves.
GF2 GF2::SolveQuadratic() const {
    constexpr int kMaxAttempts = 64;
    GF2 none(field_);
    const std::size_t m = field_->Degree();

    // The trace of 1 is m mod 2: for all fields of odd degree the first attempt is the last.
    GF2 tau(field_);
    tau.limbs_[0] = 1;
    // Both 0 and 1 solve z^2 + z = 0. Returning 1 leaves a zero result free to mean that there is
    // no solution.
    if (IsZero()) return tau;

    std::mt19937_64 generator;  // Nothing secret depends on tau.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        GF2 z(field_);
        GF2 w = *this;
        // Afterwards w is the trace of this element, the sum of its 2^i-th powers for i from 0 to
        // m - 1. A solution needs a trace of zero.
        for (std::size_t i = 1; i < m; ++i) {
            z.Square() += w.Square() * tau;
            w += *this;
        }
        if (!w.IsZero()) return none;
        // A zero gamma means that tau had trace zero, so another one is drawn. With a reducible
        // polynomial gamma may be some other value, and then z is no solution.
        if (const GF2 gamma = z.Squared() + z; !gamma.IsZero()) return gamma == *this ? z : none;

        std::generate(tau.limbs_.begin(), tau.limbs_.end(), std::ref(generator));
        // Drops the random bits from x^m up: with 64-bit limbs, m = 163 fills three of them and
        // the shift is 192 - 163 = 29.
        tau.limbs_[limbs_.size() - 1] >>= limbs_.size() * kLimbBits - m;
    }
    return none;
}

}  // namespace tul
