#pragma once

#include <memory>

#include "lib/crypto/pk/pk_ciph_alg.h"
#include "lib/crypto/single_out_alg.h"
#include "manager/libext/csp_handle.h"

namespace tul {

class CSPTokenKey;

/// Hashes at the provider and signs there with the container's key exchange key, whatever key spec the key settled
/// on. The key's encoding picks the hash: "PKCS1V1_5EMSA" and "EMSA1" over SHA1, MD5 or MD2, and "TLS_EMSA"; any
/// other is SmartcardException "EMSA not supported" at construction. The signature is big-endian. The hashes live in
/// the key's provider context, so the key that made the algorithm must outlive it.
class CSPSignAlg : public SingleOutAlg<> {
public:
    explicit CSPSignAlg(const CSPTokenKey& key);

    void Write(ByteView input) override;
    void Finalize() override;
    AlgorithmStatus GetStatus() const override { return AlgorithmStatus::Open; }

private:
    std::unique_ptr<CSPTokenKey> key_;
    uint32_t algorithm_ = 0;
    bool noHashOid_ = false;
    CSPHandle hash_;
    /// Only for "TLS_EMSA", which signs MD5 || SHA-1 of the data.
    CSPHandle sha1_;
    CSPHandle md5_;
};

/// Decrypts one block of the modulus' length at the provider, which also takes the PKCS#1 padding off.
class CSPDecAlg : public pk::PKCiphAlg {
public:
    explicit CSPDecAlg(const CSPTokenKey& key);

private:
    Blob finalizeImpl(const Blob& input) override;

    std::unique_ptr<CSPTokenKey> key_;
};

}  // namespace tul
