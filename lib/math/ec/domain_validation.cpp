/*
 * Tests the parameters of a GF(p) curve and builds its domain. CreateValidatedDomain first runs
 * the checks that need only integers, then constructs the domain and uses its own point arithmetic
 * for the two checks of the base point. The cofactor test is shared with HasSoundCofactor, which
 * applies it to a finished domain and also demands a positive cofactor.
 */
#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/curve_domain.h"

namespace tul {
namespace {

constexpr auto kWhere = "ECPGroupImplP::ECPGroupImplP";
constexpr unsigned kPrimalityRounds = 50;

void Require(bool condition, const char* message) {
    if (!condition) throw BadException(message, kWhere);
}

void RequireInRange(bool condition, const char* message) {
    if (!condition) throw OutOfRangeException(message, kWhere);
}

// floor((sqrt(p) + 1)^2), the most points that Hasse's theorem allows.
Integer MaxPointCount(const Integer& p) {
    // Taking the root of 4p instead of doubling the root of p keeps the fraction: for p = 23 this
    // gives 23 + 9 + 1 = 33, where doubling 4 would give 32.
    return p + (p * 4).SquareRoot() + 1;
}

// An order above 4 sqrt(q) leaves room for only one cofactor.
bool CofactorFits(const Integer& fieldSize, const Integer& order, const Integer& cofactor) {
    // Both sides are squared to stay in integers. With q = 23, n = 29 has 841 > 368, so h must be
    // 33 / 29 = 1; n = 7 has 49 <= 368, and h is not compared.
    return order.Squared() <= 16 * fieldSize || cofactor == MaxPointCount(fieldSize) / order;
}

}  // namespace

bool HasSoundCofactor(const ECPGroupImpl& domain) {
    const Integer& h = domain.GetCofactor();
    return h.Sign() > 0 && CofactorFits(domain.GetFieldSize(), domain.GetOrder(), h);
}

std::unique_ptr<ECPGroupImplP> CreateValidatedDomain(const DomainParameters& parameters) {
    const auto& [p, a, b, x, y, n, h] = parameters;
    const auto inField = [&](const Integer& value) { return !value.IsNegative() && value < parameters.modulus; };

    // The size limits come before the first primality test, whose cost grows with the length of
    // the number.
    RequireInRange(p.BitLength() <= kMaxFieldBits && n.BitLength() <= kMaxOrderBits, "parameters are out of range");
    Require(p.IsProbablePrime(kPrimalityRounds), "p is composite");
    RequireInRange(inField(a), "0 <= a < p not satisfied");
    RequireInRange(inField(b), "0 <= b < p not satisfied");
    RequireInRange(inField(x), "0 <= x < p not satisfied");
    RequireInRange(inField(y), "0 <= y < p not satisfied");
    Require(n.IsProbablePrime(kPrimalityRounds), "n is composite");
    Require(CofactorFits(p, n, h), "invalid cofactor");
    // A zero here means a repeated root of the cubic, so the curve is singular and not elliptic.
    Require(!((4 * a * a * a + 27 * b * b) % p).IsZero(), "4a^3 + 27b^2 = 0 mod p");

    auto domain = tulnew<ECPGroupImplP>(parameters);
    const auto& points = domain->Points();
    Require(points.GetCurve().Contains(points.Base()), "Basepoint coordinates are invalid");
    // Multiply would reduce n modulo the order to 0 for the base point and so prove nothing. As n
    // is prime and G is not the point at infinity, a zero result means that G has order exactly n.
    Require(points.MultiplyWindowNaf(points.Base(), n).IsZero(), "n * G != 1");
    return domain;
}

}  // namespace tul
