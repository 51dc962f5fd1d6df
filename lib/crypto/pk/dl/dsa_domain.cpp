/*
 * Holds p, q, g and j, and computes powers of g from a table that is built on demand. The table
 * depends on p, q and g, so their setters replace it, while copies of a domain share it until one
 * of them changes. Generate and Import go through the same setters, in an order that lets j be
 * derived from p and q.
 */
#include "lib/crypto/pk/dl/dsa_domain.h"

#include <mutex>
#include <optional>

#include "lib/crypto/pk/dl/dsa_misc.h"
#include "lib/crypto/pk/key_format.h"

namespace tul {

// A once_flag can be neither copied nor moved, so it lives behind a shared pointer together with
// the powers it guards.
struct DSADomain::Table {
    std::once_flag built;
    std::optional<FixedBasePowers> powers;
};

DSADomain::DSADomain() {
    // Gives the ring and the table a value from the start, since GetModulus and PowerOfG
    // dereference them without a test.
    SetModulus(1);
}

void DSADomain::EmptyTable() {
    // A new table, not a cleared one: copies may still be using the old one with the old values.
    table_ = std::make_shared<Table>();
}

void DSADomain::SetModulus(const Integer& p) {
    EmptyTable();
    ring_ = CreateModuloRing(p);
}

void DSADomain::SetOrder(const Integer& q) {
    EmptyTable();
    q_ = q;
}

void DSADomain::SetGenerator(const Integer& g) {
    EmptyTable();
    g_ = g;
}

void DSADomain::SetCofactor(const Integer& j) {
    // p and q must be set before a 0 is passed: 23 and 11 give 2. The table does not depend on j
    // and stays.
    j_ = j.IsZero() ? (GetModulus() - 1) / q_ : j;
}

void DSADomain::Generate(size_t sizeIndex) {
    constexpr int kBase = 3;
    const auto primes = pk::DSAMisc::genDSAPrimes(sizeIndex);
    SetModulus(primes.p);
    SetOrder(primes.q);
    SetCofactor(0);
    // g^q = 3^(p - 1) = 1 mod p, so the order of g divides q. This step needs the new ring and j,
    // and so comes last.
    SetGenerator(Modulo(ring_, kBase).Power(j_).GetValue());
}

bool DSADomain::IsValid() const {
    constexpr unsigned kRoundsForQ = 18;
    constexpr unsigned kRoundsForP = 5;
    const Integer& p = GetModulus();
    // The prime test on q stands first, so a q of zero never reaches the division.
    return q_.IsProbablePrime(kRoundsForQ) && p.IsProbablePrime(kRoundsForP) && ((p - 1) % q_).IsZero() &&
           Modulo(ring_, g_).Power(q_).GetValue().IsOne() && (j_ <= 0 || p == j_ * q_ + 1);
}

bool DSADomain::operator==(const DSADomain& other) const {
    return q_ == other.q_ && g_ == other.g_ && GetModulus() == other.GetModulus();
}

Blob DSADomain::Export() const {
    using pk::NumberElement;
    return ber::Sequence(NumberElement(GetModulus()), NumberElement(q_), NumberElement(g_), NumberElement(j_)).Export();
}

void DSADomain::Import(const Blob& der) {
    const BERCoder numbers = BERCoder::Decode(der);
    DSADomain domain;
    domain.SetModulus(pk::NumberOf(numbers[0]));
    domain.SetOrder(pk::NumberOf(numbers[1]));
    domain.SetGenerator(pk::NumberOf(numbers[2]));
    domain.SetCofactor(pk::NumberOf(numbers[3]));
    *this = std::move(domain);
}

Modulo DSADomain::PowerOfG(const Integer& x) const {
    // If building the table throws, the flag stays unset and the next call tries again.
    std::call_once(table_->built, [this] { table_->powers.emplace(Modulo(ring_, g_), q_); });
    return table_->powers->Pow(x);
}

}  // namespace tul
