#pragma once

#include "lib/core/ber_coder.h"

// What can be told about a PKCS#8 PrivateKeyInfo without a key of its type.

namespace tul {

/// The OIDs of its privateKeyAlgorithm.
namespace pkcs8 {
inline constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";
inline constexpr char kDsaOid[] = "1.2.840.10040.4.1";
inline constexpr char kEcOid[] = "1.2.840.10045.2.1";
inline constexpr char kDhOid[] = "1.2.840.113549.1.3.1";
}  // namespace pkcs8

/// Whether the element has the outer form, in version 0.
bool IsPrivateKeyInfo(const BERCoder& element);

/// The KeyReg name of its key type: "RSA", "DSA", "ECDSA" or "DH". Anything else throws InvalidKeyException.
const char* PrivateKeyAlgorithm(const Blob& privateKeyInfo);

/// The value of the third component of the private key, which for RSA is the public exponent. Empty if there is none.
Blob ExtractPkcs8KeyElement(const Blob& privateKeyInfo);

}  // namespace tul
