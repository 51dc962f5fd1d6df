#pragma once

#include "lib/core/key.h"

// The signature AlgorithmIdentifier of each key type. Callers reach these through X509SignReg.

namespace tul::x509 {

/// All that differs between the key types.
struct SignatureKeyType {
    const char* name;  ///< In KeyReg.
    bool hasNullParameters;
    /// What SetAlgID says of a key that cannot sign.
    const char* unfitKey = "unknown key";
};

inline constexpr SignatureKeyType kRsa{"RSA", true};
inline constexpr SignatureKeyType kDsa{"DSA", false};
inline constexpr SignatureKeyType kDh{"DH", false};
inline constexpr SignatureKeyType kEcdsa{"ECDSA", true, "wrong key"};
inline constexpr SignatureKeyType kEcdh{"ECDH", true, "wrong key"};

/// The identifier for the hash of the key's encoding.
Blob GetAlgID(const SignatureKeyType& type, const IKey& key);
/// Gives the key's encoding the hash that the identifier names.
void SetAlgID(const SignatureKeyType& type, const Blob& algorithmId, IKey& key);

// These two also know RSASSA-PSS.
Blob RSAGetAlgID(const IKey& key);
void RSASetAlgID(const Blob& algorithmId, IKey& key);

}  // namespace tul::x509
