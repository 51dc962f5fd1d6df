/*
 * Builds rings with their precomputed constants and implements the Integer operations that use
 * them. The constructor for one modulus prepares both reductions; the one for two primes delegates
 * to it and adds a ring for each prime. ReduceMod picks Barrett's method or a division by the
 * length of the number, while MulMod needs Montgomery's constants and so an odd modulus.
 */
#include "lib/math/modulo_ring.h"

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/math/words/words.h"

namespace tul {

ModuloRing CreateModuloRing(const Integer& m) {
    return tulnew<const ModuloRingImpl>(m);
}

ModuloRing CreateModuloRing(const Integer& p, const Integer& q) {
    return tulnew<const ModuloRingImpl>(p, q);
}

ModuloRingImpl::ModuloRingImpl(const Integer& m) : modulus_(m) {
    if (m.Sign() <= 0) throw OutOfRangeException("invalid modulus", "ModuloRingImpl::ModuloRingImpl");

    // One division of R^2 gives the constants of both reductions.
    auto [quotient, remainder] = Integer::Divide(Integer::PowerOfTwo(2 * kLimbBits * m.GetLimbs().size()), m);
    barrettConstant_ = std::move(quotient);
    // Montgomery's method divides by a power of two, which has an inverse only modulo an odd
    // number.
    if (m.IsOdd()) montgomery_.emplace(m.GetLimbs(), remainder.GetLimbs());
}

ModuloRingImpl::ModuloRingImpl(const Integer& p, const Integer& q) : ModuloRingImpl(p * q) {
    // Powers reduce their exponents modulo p - 1 and q - 1, so both numbers must be prime. Equal
    // primes end in a BadException here, as p then has no inverse modulo q.
    factors_ = Factors{p.InverseMod(q), (p - 1) * (q - 1), CreateModuloRing(p), CreateModuloRing(q)};
}

const ModuloRingImpl::Factors& ModuloRingImpl::GetFactors(const char* where) const {
    if (!factors_) throw BadException("no RSA-ring", where);
    return *factors_;
}

const ModuloRing& ModuloRingImpl::GetRingOfp() const {
    return GetFactors("ModuloRingImpl::Getp").p;
}

const ModuloRing& ModuloRingImpl::GetRingOfq() const {
    return GetFactors("ModuloRingImpl::Getq").q;
}

const Integer& ModuloRingImpl::Getp() const {
    return GetRingOfp()->GetModulus();
}

const Integer& ModuloRingImpl::Getq() const {
    return GetRingOfq()->GetModulus();
}

const Integer& ModuloRingImpl::GetpInversModq() const {
    return GetFactors("ModuloRingImpl::GetpInversModq").pInverse;
}

const Integer& ModuloRingImpl::GetPhi() const {
    return GetFactors("ModuloRingImpl::GetPhi").phi;
}

Integer& Integer::ReduceMod(const ModuloRingImpl& ring) {
    const Integer& m = ring.GetModulus();
    const std::size_t k = m.limbs_.size();
    if (limbs_.size() > 2 * k) return *this %= m;

    if (CompareMagnitude(m) >= 0) {
        Limbs work(words::BarrettWorkSize(k));
        limbs_.resize(2 * k);
        words::BarrettReduce(limbs_.data(), limbs_.data(), m.limbs_, ring.GetBarrettConstant().limbs_, work.data());
        limbs_.resize(k);
        Trim();
    }
    // Barrett's method saw only the magnitude, so a negative remainder still needs m added: for
    // -10 modulo 7 the magnitude leaves 3, and -3 + 7 = 4.
    return IsNegative() ? *this += m : *this;
}

Integer& Integer::MulMod(const Integer& y, const ModuloRingImpl& ring) {
    const words::Montgomery* montgomery = ring.GetMontgomery();
    if (!montgomery) throw OutOfRangeException("invalid modulus", "Integer::MulMod");

    // The kernels divide by whole limbs, which is a word too much for a modulus with an odd number of words.
    const std::size_t size = montgomery->Size();
    // The shift cancels the surplus part of that division. A modulus of three 32-bit words fills
    // two 64-bit limbs, so y is shifted by 128 - 96 = 32 bits and the result is this * y / 2^96
    // modulo m.
    Limbs factor = (y << (size * kLimbBits - ring.GetModulus().WordCount() * kWordBits)).ReduceMod(ring).limbs_;
    Limbs work(montgomery->WorkSize());
    factor.resize(size);
    limbs_.resize(size);
    montgomery->Multiply(limbs_.data(), limbs_.data(), factor.data(), work.data());
    negative_ = false;
    Trim();
    return *this;
}

}  // namespace tul
