#pragma once

#include "lib/crypto/emsa/encoding.h"

namespace tul {

/// "RAW_EMSA", for raw RSA (X.509): the input is the number to sign, and comes out with zeros in front to the full
/// length of the modulus. Where EMSA1 would cut a long input and so sign another number, this refuses it.
///
/// Reset takes what it takes for the other RSA encodings, the size of the modulus less eight bits.
class RawEMSA final : public HashedEncoding {
public:
    RawEMSA();

    /// Throws LogicalException if the input is longer than the modulus.
    void Finalize() override;
    std::unique_ptr<IEMSAAlg> Clone() const override { return tulnew<RawEMSA>(*this); }
    Factory<IEMSAAlg> GetCreatePointer() const override { return &Create<IEMSAAlg, RawEMSA>; }

private:
    size_t EncodedLength() const override { return (Bits() + 7) / 8 + 1; }
};

}  // namespace tul
