#pragma once

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"

// The SubjectPublicKeyInfo of each key type. Callers reach these through X509KeyReg.

namespace tul::x509 {

/// The octets of the subjectPublicKey.
Blob SubjectPublicKey(const BERCoder& keyInfo);

Blob RSAGetKeyInfo(const IKey& key);
Blob DSAGetKeyInfo(const IKey& key);
Blob DHGetKeyInfo(const IKey& key);
Blob ECGetKeyInfo(const IKey& key);

// Where a DSA or EC key comes without parameters, the key keeps those that it has.

void RSASetKeyInfo(const Blob& keyInfo, IKey& key);
void DSASetKeyInfo(const Blob& keyInfo, IKey& key);
void DHSetKeyInfo(const Blob& keyInfo, IKey& key);
void ECSetKeyInfo(const Blob& keyInfo, IKey& key);

}  // namespace tul::x509
