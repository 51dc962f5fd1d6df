#pragma once

#include "lib/math/modulo.h"

namespace tul {

/// The domain of DSA and Diffie-Hellman keys: a generator g of the subgroup of order q modulo the prime p, and the
/// cofactor j. A new one has p = 1 and zeros. Threads may share a domain that nobody changes, and its copies.
class DSADomain {
public:
    DSADomain();

    const ModuloRing& GetRing() const { return ring_; }
    const Integer& GetModulus() const { return ring_->GetModulus(); }
    const Integer& GetOrder() const { return q_; }
    const Integer& GetGenerator() const { return g_; }
    /// 0 if it was never set.
    const Integer& GetCofactor() const { return j_; }

    void SetModulus(const Integer& p);
    void SetOrder(const Integer& q);
    void SetGenerator(const Integer& g);
    /// 0 stands for (p - 1) / q.
    void SetCofactor(const Integer& j);

    /// See DSAMisc::genDSAPrimes.
    void Generate(size_t sizeIndex);
    /// Whether p and q are prime, q divides p - 1, g^q is 1, and j is right or 0.
    bool IsValid() const;
    /// The cofactors are not compared.
    bool operator==(const DSADomain& other) const;

    /// SEQUENCE { INTEGER p, INTEGER q, INTEGER g, INTEGER j }. If Import throws, nothing has changed.
    Blob Export() const;
    void Import(const Blob& der);

    /// g^x, from a table that is built when it is first needed.
    Modulo PowerOfG(const Integer& x) const;

private:
    struct Table;
    void EmptyTable();

    ModuloRing ring_;
    Integer q_;
    Integer g_;
    Integer j_;
    std::shared_ptr<Table> table_;  ///< Shared with the copies that have the same p, q and g.
};

}  // namespace tul
