#pragma once

#include "lib/core/key.h"
#include "pkcs11/objects/model/mechanism.h"

// The mechanisms that make keys in software.

namespace PKCS11 {

/// DES and TripleDES keys, with the template's attributes.
class TulMechanismGenerateKey : public MechanismKeygen {
public:
    std::unique_ptr<Storage> generateKey(const CK_MECHANISM& mechanism, Template attributes) override;
};

/// Of the key material, it takes only the size or the curve from the templates; DSA and DH keys are made in a new
/// domain. Each half gets its template's other attributes.
class TulMechanismGenerateKeyPair : public MechanismKeygen {
public:
    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;
};

/// CKA_MODULUS_BITS of the public template, else of the private one, else 1024.
int32_t RequestedModulusBits(Template publicTemplate, Template privateTemplate);
/// CKA_EC_PARAMS of the private template, else of the public one.
std::optional<Blob> RequestedCurve(Template publicTemplate, Template privateTemplate);

/// The parameter of CKM_X9_42_DH_DERIVE, which p11-kit's header lacks.
struct X942DeriveParameters {
    CK_ULONG kdf;
    CK_ULONG ulOtherInfoLen;
    CK_BYTE* pOtherInfo;
    CK_ULONG ulPublicDataLen;
    CK_BYTE* pPublicData;
};

/// Agrees on a secret key, with the key's own derivation function whichever the parameter names.
class TulMechanismDerive : public MechanismKeygen {
public:
    explicit TulMechanismDerive(std::unique_ptr<tul::IKey> key) : key_(std::move(key)) {}

    std::unique_ptr<Storage> deriveKey(const CK_MECHANISM& mechanism, Template attributes) override;

private:
    std::unique_ptr<tul::IKey> key_;
};

}  // namespace PKCS11
