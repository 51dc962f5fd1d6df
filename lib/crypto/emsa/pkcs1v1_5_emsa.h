#pragma once

#include "lib/crypto/emsa/encoding.h"

namespace tul {

/// EMSA-PKCS1-v1_5 (RFC 3447, 9.2) without the leading zero byte: 01 FF ... FF 00 DigestInfo.
/// With the hash "DummyHash" alone, the input stands where the DigestInfo would.
class PKCS1V1_5EMSA : public HashedEncoding {
public:
    PKCS1V1_5EMSA() : HashedEncoding("PKCS1V1_5EMSA") {}

    /// Throws LogicalException if the hash has no object identifier or the block is too short.
    void Finalize() override;
    std::unique_ptr<IEMSAAlg> Clone() const override { return tulnew<PKCS1V1_5EMSA>(*this); }
    Factory<IEMSAAlg> GetCreatePointer() const override { return &Create<IEMSAAlg, PKCS1V1_5EMSA>; }

    /// The hash's registry name for the contents octets of a DigestInfo's object identifier, or null.
    static const char* GetNameFromOID(const Blob& oid);
};

}  // namespace tul
