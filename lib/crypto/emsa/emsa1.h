#pragma once

#include "lib/crypto/emsa/encoding.h"

namespace tul {

/// EMSA1 of IEEE 1363, the encoding of DSA and ECDSA: the digest or, if that is too long, the number that its leftmost
/// bits form.
class EMSA1 : public HashedEncoding {
public:
    EMSA1() : HashedEncoding("EMSA1") {}

    /// Throws LogicalException while the length is 0.
    void Finalize() override;
    std::unique_ptr<IEMSAAlg> Clone() const override { return tulnew<EMSA1>(*this); }
    Factory<IEMSAAlg> GetCreatePointer() const override { return &Create<IEMSAAlg, EMSA1>; }
    /// Compares the numbers, so leading zeros do not matter.
    bool Verify(const Blob& encoded, const Blob& received) const override;

private:
    size_t EncodedLength() const override { return (Bits() + 7) / 8; }
};

}  // namespace tul
