#pragma once

#include "lib/core/key.h"
#include "pkcs11/objects/library/computation.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"
#include "pkcs11/objects/model/mechanism.h"

// Each mechanism has a key of its own, which it sets up as the token's entry for its type says.

namespace PKCS11 {

/// An RSA cryptogram is a number as long as the modulus. One of another length is CKR_ENCRYPTED_DATA_LEN_RANGE, and
/// never reaches the key's card.
void RequireCryptogramLength(size_t length, const tul::IKey& key, const char* where);

class TulPrivateKeyMechanismSign : public MechanismSign {
public:
    TulPrivateKeyMechanismSign(const MechanismInfo& info, std::unique_ptr<tul::IKey> key);

    void signUpdate(ByteView in) override;
    void signFinal(Output signature) override;

private:
    /// Whose signature is r and s, and not the library's DER.
    bool isECDSA_;
    std::unique_ptr<tul::IKey> key_;
    tul::Algorithm signer_;
    std::optional<tul::Algorithm> hash_;  // For a signer that does not hash.
    KeptResult signature_;
};

/// All of the plaintext comes from the final step.
class TulPrivateKeyMechanismDecrypt : public MechanismDecrypt {
public:
    TulPrivateKeyMechanismDecrypt(const MechanismInfo& info, std::unique_ptr<tul::IKey> key);

    void decryptUpdate(ByteView in, Output out) override;
    void decryptFinal(Output out) override;

private:
    bool isRaw_;
    std::unique_ptr<tul::IKey> key_;
    Computation plaintext_;
    size_t cryptogramLength_ = 0;
};

class TulPublicKeyMechanismVerify : public MechanismVerify {
public:
    TulPublicKeyMechanismVerify(const MechanismInfo& info, std::unique_ptr<tul::IKey> key);

    void verifyUpdate(ByteView in) override;
    void verifyFinal(ByteView signature) override;
    /// The data of a PKCS#1 signature block or, for CKM_RSA_X_509, the whole block.
    void verifyRecover(Output out, ByteView signature) override;

private:
    bool isRaw_;
    bool isECDSA_;
    std::unique_ptr<tul::IKey> key_;
    tul::Algorithm hash_;
};

/// All of the ciphertext comes from the final step.
class TulPublicKeyMechanismEncrypt : public MechanismEncrypt {
public:
    TulPublicKeyMechanismEncrypt(const MechanismInfo& info, std::unique_ptr<tul::IKey> key);

    void encryptUpdate(ByteView in, Output out) override;
    void encryptFinal(Output out) override;

private:
    std::unique_ptr<tul::IKey> key_;
    Computation ciphertext_;
};

}  // namespace PKCS11
