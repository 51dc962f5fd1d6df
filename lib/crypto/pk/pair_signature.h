#pragma once

#include "lib/core/random.h"
#include "lib/crypto/pk/dl/dsa_misc.h"
#include "lib/crypto/pk/signature_alg.h"

/// The frame of DSA, ECDSA and EC-GDSA, whose signature is a pair (r, s) of numbers below the group's order.
namespace tul::pk {

/// A number from 1 to `order` - 1, as private values and nonces are. Throws InvalidKeyException if there is none.
Integer RandomScalar(const Integer& order, IRNGAlg& generator);

/// Where a signer gets the secret k of a signature.
class Nonce {
public:
    explicit Nonce(std::unique_ptr<IRNGAlg> generator) : generator_(std::move(generator)) {}
    /// A given unsigned number. Two signatures with the same k reveal the private key.
    explicit Nonce(ByteView k) : fixed_(Integer::FromOctetString(k)) {}

    Integer Next(const Integer& order) { return generator_ ? RandomScalar(order, *generator_) : fixed_; }

private:
    std::unique_ptr<IRNGAlg> generator_;
    Integer fixed_;
};

/// Its output is the pair in DER. Finalize throws AlgorithmException if no nonce gives r and s other than zero, as
/// with a given k or a broken domain.
class PairSigner : public Signer {
protected:
    PairSigner(Integer order, Integer privateValue, std::unique_ptr<IEMSAAlg> encoder, Nonce nonce);

    /// The number that stands for the k-th power of the generator. Reduced by the order, it is r.
    virtual Integer Commit(const Integer& k) const = 0;
    /// s before its reduction; by default (m + private value * r) / k.
    virtual Integer Respond(const Integer& k, const Integer& r, const Integer& m) const;

    const Integer& PrivateValue() const { return privateValue_; }

private:
    Blob Sign(const Blob& encoded) final;

    Integer order_;
    Integer privateValue_;
    Nonce nonce_;
};

/// It has no output. A signature that is no SEQUENCE of two INTEGERs makes Finalize throw, and one that is not in DER
/// is bad: nobody without the key can make a second signature from the bytes of a first.
class PairVerifier : public Verifier {
protected:
    PairVerifier(Integer order, Blob signature, std::unique_ptr<IEMSAAlg> encoder);

    /// The factors of the generator and of the public value.
    struct Factors {
        Integer u1;
        Integer u2;
    };

    /// Before their reduction; by default m / s and r / s.
    virtual Factors FactorsOf(const DSAMisc::Signature& pair, const Integer& m) const;
    /// What the signer's Commit gave, if the signature is good; 0 if there is no such number.
    virtual Integer Recommit(const Factors& factors) const = 0;
    /// Called when r or s is zero or not below the order, which makes the signature bad.
    virtual void OnOutOfRange() const {}

    const Integer& Order() const { return order_; }

private:
    bool Verify(const Blob& encoded) final;

    Integer order_;
    Blob signature_;
};

}  // namespace tul::pk
