#pragma once

#include <memory>
#include <optional>

#include "lib/math/integer.h"
#include "lib/math/words/montgomery.h"

namespace tul {

class ModuloRingImpl;

/// A shared ring. Rings never change, so any number of threads may use one.
using ModuloRing = std::shared_ptr<const ModuloRingImpl>;

/// The ring of the integers modulo m. Throws OutOfRangeException unless m is positive.
ModuloRing CreateModuloRing(const Integer& m);

/// The ring modulo p * q for two different primes, in which powers use the Chinese remainder theorem.
ModuloRing CreateModuloRing(const Integer& p, const Integer& q);

/// A modulus with the constants that make reduction fast. They take a division or two, so keep a ring with its key.
class ModuloRingImpl {
public:
    explicit ModuloRingImpl(const Integer& m);
    ModuloRingImpl(const Integer& p, const Integer& q);

    const Integer& GetModulus() const { return modulus_; }

    bool IsRSARing() const { return factors_.has_value(); }
    /// These throw BadException unless the ring was made from two primes.
    const Integer& Getp() const;
    const Integer& Getq() const;
    const Integer& GetpInversModq() const;
    const Integer& GetPhi() const;
    const ModuloRing& GetRingOfp() const;
    const ModuloRing& GetRingOfq() const;

    /// floor(2^(128k) / m) for a modulus of k limbs.
    const Integer& GetBarrettConstant() const { return barrettConstant_; }
    /// Null for an even modulus.
    const words::Montgomery* GetMontgomery() const { return montgomery_ ? &*montgomery_ : nullptr; }

private:
    struct Factors {
        Integer pInverse;
        Integer phi;
        ModuloRing p;
        ModuloRing q;
    };
    const Factors& GetFactors(const char* where) const;

    Integer modulus_;
    Integer barrettConstant_;
    std::optional<words::Montgomery> montgomery_;
    std::optional<Factors> factors_;
};

}  // namespace tul
