/*
 * Shared helpers for the public-key tests: they import a key, sign, verify and agree on a secret
 * through the general IKey interface, so that the same test can run over several key types.
 * Verdict folds a verifier's three outcomes into one string, and Flipped makes damaged inputs for
 * it.
 */
#pragma once

#include "lib/core/ber_coder.h"
#include "lib/core/hash.h"
#include "lib/crypto/emsa/emsa1.h"
#include "lib/math/integer.h"
#include "tests/lib/crypto/symmetric_fixture.h"
#include "tests/support/openssl.h"

namespace test {

using PublicKeyFixture = SymmetricFixture;

inline const tul::Blob kMessage("What the key signed");

/// An encoding that no registry lists, so no key can name it.
class UnlistedEncoding : public tul::EMSA1 {
public:
    std::unique_ptr<tul::IEMSAAlg> Clone() const override { return tul::tulnew<UnlistedEncoding>(*this); }
    tul::Factory<tul::IEMSAAlg> GetCreatePointer() const override {
        return &tul::Create<tul::IEMSAAlg, UnlistedEncoding>;
    }
};

inline std::unique_ptr<tul::IKey> ImportedKey(const char* type, const tul::Blob& encoded) {
    auto key = tul::KeyReg::CreateKey(type);
    key->Import(encoded);
    return key;
}

// Two's complement, so a positive number with its top bit set needs a leading zero.
inline tul::Integer NumberOf(const tul::IKey& key, tul::KeyParam id) {
    return tul::Integer::FromTwosComplement(key.GetBlobParam(id));
}

inline tul::Blob Sign(const tul::IKey& key, const tul::Blob& message = kMessage) {
    return key.CreateAlgorithm(tul::AlgorithmMode::Sign)->Process(message);
}

/// "good", "bad", or the message of the exception.
inline std::string Verdict(const tul::IKey& key, const tul::Blob& signature, const tul::Blob& message = kMessage) {
    try {
        const auto verifier = key.CreateAlgorithm(tul::AlgorithmMode::Verify, signature);
        // A verifier starts out as BadSignature, and Process has to turn that into Verified.
        EXPECT_EQ(verifier->GetStatus(), tul::AlgorithmStatus::BadSignature);
        verifier->Process(message);
        return verifier->GetStatus() == tul::AlgorithmStatus::Verified ? "good" : "bad";
    } catch (const tul::Exception& error) {
        return error.what();
    }
}

// bytes is a copy, so the caller's blob stays whole; index must be below its size.
inline tul::Blob Flipped(tul::Blob bytes, size_t index, uint8_t bits = 0x01) {
    bytes[index] ^= bits;
    return bytes;
}

/// The derived secret.
inline tul::Blob Agree(tul::IKey& key, const tul::IKey& peer, const tul::Blob& sharedInfo = {}) {
    // Only the peer's public part is handed over; the result stays in key until exported.
    key.Derive(peer.Export(tul::KeyExportType::Public), sharedInfo);
    return key.Export(tul::KeyExportType::Secret);
}

}  // namespace test
