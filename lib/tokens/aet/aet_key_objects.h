#pragma once

#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/pkcs15_token.h"

// The objects that the AET layouts write for a key pair. The public key keeps the private key's authId, as cards of
// this layout have it.

namespace tul::aet {

/// The authId of the user's PIN in the AET layouts.
inline constexpr uint8_t kUserAuthId = 0x82;

enum class KeyOrigin { Generated, Imported };

/// Labels and iD as the lists give them, and the usual usage, whatever else the lists ask for. A generated key is
/// local, always sensitive and never extractable; an imported one has the access flags that the lists give it.
PKCS15KeyPair DescribeKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                              const Blob& keyReference, size_t bits, KeyOrigin origin);

/// The value of the first certificate of the key's iD, read anew: a certificate may have been replaced by a shorter one
/// in a file that kept its size, or lie packed with others.
Blob CertificateOf(PKCS15Token& token, const Blob& keyID);

/// sign 1, decrypt 2; a key whose usage names neither does both.
int32_t TokenKeyUsage(const PKCS15PrivateKeyObject& object);

}  // namespace tul::aet
