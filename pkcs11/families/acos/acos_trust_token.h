#pragma once

#include "lib/tokens/acos/acos_trust_profile.h"
#include "pkcs11/families/generic/generic_token.h"

namespace PKCS11 {

/// TrustSign, which is only read. C_Login sends nothing: each key has a PIN of its own, which the user is asked for
/// at the key's first use and which the card checks before each use. Logging out forgets those PINs.
class ACOStrustToken : public GenericToken {
public:
    explicit ACOStrustToken(std::unique_ptr<tul::AcosTrustProfile> card);

    void logout() override;
    // Nothing is stored and no PIN is set through PKCS#11: a key's PIN is changed in the dialog that asks for it.
    void initPIN(const Blob& /*pin*/) override { throw PKCS11Exception(CKR_FUNCTION_FAILED); }
    void setPIN(const Blob& /*oldPin*/, const Blob& /*newPin*/) override { throw PKCS11Exception(CKR_FUNCTION_FAILED); }
    void setSOPIN(const Blob& /*oldPin*/, const Blob& /*newPin*/) override {
        throw PKCS11Exception(CKR_FUNCTION_FAILED);
    }
    /// The PIN of that key, for which the user may also change it on the card first.
    static Blob askPin(tul::TokenKey& key);

protected:
    void loginUserOnCard(const Blob& /*pin*/) override {}
    void loginSOOnCard(const Blob& /*pin*/) override { throw PKCS11Exception(CKR_FUNCTION_FAILED); }
    CK_FLAGS getTokenFlags() override { return traits_.flags; }
    Blob getManufacturerID() override { return Blob("AustriaCard ACOS"); }
    Blob getModel() override { return Blob("AustriaCard ACOS"); }
    void initMechanisms() override;
    std::unique_ptr<Storage> createCertificate(Template /*attributes*/) override {
        throw PKCS11Exception(CKR_FUNCTION_FAILED);
    }
};

}  // namespace PKCS11
