#pragma once

#include "lib/crypto/pk/pair_signature.h"
#include "lib/math/ec/ecp.h"

namespace tul::pk {

/// ECDSA (ANSI X9.62).
class ECDSASign : public PairSigner {
public:
    ECDSASign(const Integer& d, const ECPGroup& group, std::unique_ptr<IEMSAAlg> encoder, Nonce nonce);

private:
    Integer Commit(const Integer& k) const final;

    ECPGroup group_;
};

/// No signature is good for a public point that is at infinity or off its curve.
class ECDSAVer : public PairVerifier {
public:
    ECDSAVer(const ECP& q, Blob signature, std::unique_ptr<IEMSAAlg> encoder);

    using PairVerifier::Read;
    /// Leaves the Blob as it is.
    size_t Read(Blob&, size_t) final { return 0; }

private:
    Integer Recommit(const Factors& factors) const final;

    ECP q_;
};

/// EC-GDSA (BSI TR-03111), whose public point is G / d, so that signing takes no inverse.
class ECGDSASign final : public ECDSASign {
public:
    using ECDSASign::ECDSASign;

private:
    Integer Respond(const Integer& k, const Integer& r, const Integer& m) const override;
};

class ECGDSAVer final : public ECDSAVer {
public:
    using ECDSAVer::ECDSAVer;

private:
    Factors FactorsOf(const DSAMisc::Signature& pair, const Integer& m) const override;
};

}  // namespace tul::pk
