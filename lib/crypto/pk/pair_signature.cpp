/*
 * Makes and checks signatures that are pairs (r, s), leaving the group arithmetic to derived
 * classes. Sign calls Commit for r and Respond for s, and Verify undoes this with FactorsOf and
 * Recommit. The hooks may return unreduced numbers, because their callers reduce them by the
 * order.
 */
#include "lib/crypto/pk/pair_signature.h"

#include "lib/math/primes.h"

namespace tul::pk {

Integer RandomScalar(const Integer& order, IRNGAlg& generator) {
    // Below an order of 1 there is only 0, and the loop would never end.
    if (order <= 1) throw InvalidKeyException("wrong domain parameter", "RandomScalar");
    while (true) {
        Integer scalar = RandomBelow(order, generator, 1);
        if (!scalar.IsZero()) return scalar;
    }
}

PairSigner::PairSigner(Integer order, Integer privateValue, std::unique_ptr<IEMSAAlg> encoder, Nonce nonce)
    : Signer(std::move(encoder)),
      order_(std::move(order)),
      privateValue_(std::move(privateValue)),
      nonce_(std::move(nonce)) {
    Encoder().Reset(order_.BitLength());
}

Integer PairSigner::Respond(const Integer& k, const Integer& r, const Integer& m) const {
    // With order 7, private value 3, k = 2, r = 4 and m = 5, this is 4 * (17 % 7) = 12, which Sign
    // reduces to s = 5.
    return k.InverseMod(order_) * ((m + privateValue_ * r) % order_);
}

Blob PairSigner::Sign(const Blob& encoded) {
    constexpr int kAttempts = 64;
    const Integer m = Integer::FromOctetString(encoded);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Integer k = nonce_.Next(order_);
        const Integer r = Commit(k) % order_;
        // A fixed nonce gives the same r each time, so its loop runs out and ends in the
        // exception.
        if (r.IsZero()) continue;
        const Integer s = Respond(k, r, m) % order_;
        if (!s.IsZero()) return DSAMisc::asnEncodeSignature(r, s);
    }
    throw AlgorithmException("no usable k", "PairSigner::Finalize");
}

PairVerifier::PairVerifier(Integer order, Blob signature, std::unique_ptr<IEMSAAlg> encoder)
    : Verifier(std::move(encoder)), order_(std::move(order)), signature_(std::move(signature)) {
    Encoder().Reset(order_.BitLength());
}

PairVerifier::Factors PairVerifier::FactorsOf(const DSAMisc::Signature& pair, const Integer& m) const {
    // For r = 4, s = 5, m = 5 and order 7, w is 3. The factors 15 and 12 reduce to 1 and 5, and
    // with private value 3, 1 + 3 * 5 is 2 modulo 7, the signer's k.
    const Integer w = pair.s.InverseMod(order_);
    return {m * w, pair.r * w};
}

bool PairVerifier::Verify(const Blob& encoded) {
    const Integer m = Integer::FromOctetString(encoded);
    const DSAMisc::Signature pair = DSAMisc::asnDecodeSignature(signature_);
    // This must precede FactorsOf, since an s of zero has no inverse.
    if (pair.r.IsZero() || pair.r >= order_ || pair.s.IsZero() || pair.s >= order_) {
        OnOutOfRange();
        return false;
    }
    if (signature_ != DSAMisc::asnEncodeSignature(pair.r, pair.s)) return false;
    const Factors factors = FactorsOf(pair, m);
    return Recommit({factors.u1 % order_, factors.u2 % order_}) % order_ == pair.r;
}

}  // namespace tul::pk
