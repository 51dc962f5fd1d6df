#pragma once

#include "lib/crypto/pk/dl/dsa_domain.h"
#include "lib/crypto/pk/pair_signature.h"

/// DSA (FIPS 186-2), as DSA and Diffie-Hellman keys create it.
namespace tul::pk {

class DSASign final : public PairSigner {
public:
    DSASign(const DSADomain& domain, const Integer& x, std::unique_ptr<IEMSAAlg> encoder, Nonce nonce)
        : PairSigner(domain.GetOrder(), x, std::move(encoder), std::move(nonce)), domain_(domain) {}

private:
    Integer Commit(const Integer& k) const override { return domain_.PowerOfG(k).GetValue(); }

    DSADomain domain_;
};

/// Finalize throws LogicalException if r or s is out of range.
class DSAVer : public PairVerifier {
public:
    DSAVer(const DSADomain& domain, const Integer& y, Blob signature, std::unique_ptr<IEMSAAlg> encoder)
        : PairVerifier(domain.GetOrder(), std::move(signature), std::move(encoder)),
          g_(domain.GetRing(), domain.GetGenerator()),
          y_(domain.GetRing(), y) {}

private:
    Integer Recommit(const Factors& factors) const final {
        return Modulo::SimultaneousPower(g_, y_, factors.u1, factors.u2).GetValue();
    }
    void OnOutOfRange() const override { throw LogicalException("Invalid signature.", "DSAVer::vp"); }

    Modulo g_;
    Modulo y_;
};

/// For a proof of possession, whose domain comes from the signer: an invalid one throws LogicalException.
class DSAPOPVer final : public DSAVer {
public:
    DSAPOPVer(const DSADomain& domain, const Integer& y, Blob signature, std::unique_ptr<IEMSAAlg> encoder)
        : DSAVer(domain, y, std::move(signature), std::move(encoder)) {
        if (!domain.IsValid()) throw LogicalException("Invalid Domain-Parameter", "DSAPOPVer");
    }

private:
    void OnOutOfRange() const override { throw LogicalException("Invalid signature.", "DSAPOPVer::vp"); }
};

}  // namespace tul::pk
