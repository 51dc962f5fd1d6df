#pragma once

/// Random numbers and the test behind Integer::IsProbablePrime and Integer::NextProbablePrime.

#include "lib/math/integer.h"

namespace tul {

class IAlgorithm;

/// A random number in [0, bound): 2^k times as many random bits as the bound has, reduced modulo the bound. With k = 1
/// the bias is negligible, as private keys and signature nonces require. A bound of zero gives zero and reads nothing.
Integer RandomBelow(const Integer& bound, IAlgorithm& generator, unsigned k);

/// The same with a generator from KeyRNGFactory.
Integer RandomBelow(const Integer& bound, unsigned k);

/// Whether the odd number n > 2 is a strong probable prime to base 2 and to `rounds` bases from AlgorithmRNGFactory.
bool MillerRabinTest(const Integer& n, unsigned rounds);

/// The rounds that suffice for a randomly chosen candidate of this length.
unsigned MillerRabinRounds(std::size_t bitLength);

}  // namespace tul
