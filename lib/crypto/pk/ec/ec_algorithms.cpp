/*
 * Supplies the curve arithmetic that PairSigner and PairVerifier leave open, for ECDSA and
 * EC-GDSA. Commit and Recommit are shared by both schemes, which differ in how s is made and how
 * the two factors are found.
 */
#include "lib/crypto/pk/ec/ec_algorithms.h"

namespace tul::pk {

ECDSASign::ECDSASign(const Integer& d, const ECPGroup& group, std::unique_ptr<IEMSAAlg> encoder, Nonce nonce)
    : PairSigner(group->GetOrder(), d, std::move(encoder), std::move(nonce)), group_(group) {}

Integer ECDSASign::Commit(const Integer& k) const {
    return (group_.GetBasePoint() * k).GetX();
}

ECDSAVer::ECDSAVer(const ECP& q, Blob signature, std::unique_ptr<IEMSAAlg> encoder)
    : PairVerifier(q.GetGroup()->GetOrder(), std::move(signature), std::move(encoder)), q_(q) {}

Integer ECDSAVer::Recommit(const Factors& factors) const {
    // A result of 0 stands for no match, as a valid r is never 0.
    if (q_->IsZero() || !q_->IsOnCurve()) return 0;
    const ECP point = ECP::SimultaneousMultiple(q_.GetGroup().GetBasePoint(), q_, factors.u1, factors.u2);
    return point->IsZero() ? 0 : point.GetX();
}

Integer ECGDSASign::Respond(const Integer& k, const Integer& r, const Integer& m) const {
    return PrivateValue() * (k * r - m);
}

PairVerifier::Factors ECGDSAVer::FactorsOf(const DSAMisc::Signature& pair, const Integer& m) const {
    // With Q = G / d and s = d(kr - m), the factors add up to k: for order 11, d = 3, k = 5, r = 2
    // and m = 4, s is 7, the factors are 2 and 9, and 2 + 9 / 3 = 5.
    const Integer w = pair.r.InverseMod(Order());
    return {m * w, pair.s * w};
}

}  // namespace tul::pk
