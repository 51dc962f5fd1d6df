#pragma once

#include "lib/crypto/mac/mac_key.h"
#include "lib/crypto/pk/key_interfaces.h"
#include "lib/crypto/pk/pk_ciph_alg.h"

/// The algorithms of an IESKey. Sender and recipient agree on key material K, and the ciphertext is
///
///     SEQUENCE { OCTET STRING sender's public value, OCTET STRING message XOR K, OCTET STRING its MAC under K }
namespace tul::pk {

/// Works with copies of the two keys.
class IESAlg : public PKCiphAlg {
protected:
    IESAlg(const IAgreementKey& agreement, const IMACKey& mac, size_t inputLimit);

    const IKey& Agreement() const { return *agreement_; }
    Blob AgreeWith(const Blob& peer);
    Blob Authenticate(const Blob& data, Blob keyMaterial, const char* where);

private:
    std::unique_ptr<IKey> agreement_;
    std::unique_ptr<IKey> mac_;
};

/// Takes no more than the agreement key's derivator gives.
class IESEncAlg final : public IESAlg {
public:
    /// The recipient is an exported agreement key.
    IESEncAlg(const IAgreementKey& agreement, const IMACKey& mac, Blob recipient);

private:
    Blob finalizeImpl(const Blob& message) override;

    Blob recipient_;
};

/// Takes up to 1024 bytes. Finalize throws LogicalException for a wrong form or MAC.
class IESDecAlg final : public IESAlg {
public:
    IESDecAlg(const IAgreementKey& agreement, const IMACKey& mac) : IESAlg(agreement, mac, 1024) {}

private:
    Blob finalizeImpl(const Blob& ciphertext) override;
};

}  // namespace tul::pk
