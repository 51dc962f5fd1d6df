#pragma once

#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"

// What certificates and CRLs share: SEQUENCE { toBeSigned, signatureAlgorithm, signatureValue BIT STRING }.

namespace tul::x509 {

inline constexpr size_t kToBeSigned = 0;
inline constexpr size_t kSignatureAlgorithm = 1;
inline constexpr size_t kSignatureValue = 2;

/// The object around a body, without algorithm or signature.
BERCoder Unsigned(BERCoder toBeSigned);

/// Writes the key's AlgorithmIdentifier into the object and into the field `algorithmField` of its body, then signs.
void SignObject(BERCoder& object, size_t algorithmField, const IKey& privateKey);

/// Nothing unless the signatureValue is a whole number of octets.
std::optional<Blob> SignatureOf(const BERCoder& object);

/// A copy of the key with the encoding and hash that the AlgorithmIdentifier names.
std::unique_ptr<IKey> KeyForAlgorithm(const IKey& publicKey, const BERCoder& algorithm);

bool IsSignedBy(const IKey& publicKey, const Blob& message, const Blob& signature);

}  // namespace tul::x509
