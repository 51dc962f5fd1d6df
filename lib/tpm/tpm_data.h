#pragma once

#include "lib/core/blob.h"

namespace tul {

// The values of TPM data objects are enciphered with single DES in ECB mode and PKCS #5 padding, under the first 8
// bytes of the SHA-512 digest of a secret: the user's password for private objects, the data key seed for the rest.
// Stored files rely on this; their protection is the rights of the user's folder.

Blob EncipherDataValue(const Blob& secret, const Blob& value);
/// Throws for a ciphertext that does not decipher under the secret.
Blob DecipherDataValue(const Blob& secret, const Blob& cipherText);

}  // namespace tul
