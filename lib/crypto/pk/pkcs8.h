#pragma once

#include "lib/core/key.h"
#include "lib/core/private_key_info.h"

namespace tul {

class RSAKey;

/// Unencrypted PrivateKeyInfo (RFC 5208), which callers reach through a key's Import and Export.
///
/// The values travel through the key's parameters, and the key checks them. An import throws InvalidKeyException for
/// another structure or algorithm; what it has set by then stays in the key.
struct PKCS8 {
    /// The KeyReg name of the key type that can import it.
    static const char* getAlgorithm(const Blob& der) { return PrivateKeyAlgorithm(der); }

    static Blob exportRsaKey(const RSAKey& key);
    static Blob exportDsaKey(const IKey& key);
    static Blob exportDHKey(const IKey& key);
    /// Curves are written, and read, as explicit parameters only.
    static Blob exportEcdsaKey(const IKey& key);
    static Blob exportEcdhKey(const IKey& key);

    /// Both exponents are kept as the file has them, and must fit the primes.
    static void importToRsaKey(IKey& key, const Blob& der);
    /// For DSA and the curves, the private value may also be a bare unsigned number in place of its DER.
    static void importToDsaKey(IKey& key, const Blob& der);
    static void importToDHKey(IKey& key, const Blob& der);
    static void importToEcdsaKey(IKey& key, const Blob& der);
    static void importToEcdhKey(IKey& key, const Blob& der);
};

}  // namespace tul
