#pragma once

#include "lib/core/key.h"
#include "pkcs11/objects/library/computation.h"
#include "pkcs11/objects/model/mechanism.h"

namespace PKCS11 {

/// A block cipher at work in either direction. In PKCS#11 the IV is the mechanism's parameter; in the library it is the
/// first block of the ciphertext. Output that the caller has not taken is kept, and so is the fact that its input was.
class CipherStream {
public:
    /// The key has its mode and its padding. Throws the library's exceptions.
    CipherStream(const CK_MECHANISM& mechanism, std::unique_ptr<tul::IKey> key, tul::AlgorithmMode direction);

    void update(ByteView in, Output out, const char* where);
    void finish(Output out, const char* where);

private:
    void collectOutput();

    std::unique_ptr<tul::IKey> key_;
    std::optional<tul::Algorithm> algorithm_;
    bool encrypts_;
    size_t inputUnit_ = 1;  // The input has to be a whole number of these.
    size_t inputRest_ = 0;
    size_t skipBytes_ = 0;
    Blob pending_;
    bool inputTaken_ = false;
    bool finalized_ = false;
};

class TulSecretKeyMechanismEncrypt : public MechanismEncrypt {
public:
    TulSecretKeyMechanismEncrypt(const CK_MECHANISM& mechanism, std::unique_ptr<tul::IKey> key)
        : stream_(mechanism, std::move(key), tul::AlgorithmMode::Encrypt) {}

    void encryptUpdate(ByteView in, Output out) override {
        stream_.update(in, out, "TulSecretKeyMechanismEncrypt::encryptUpdate");
    }
    void encryptFinal(Output out) override { stream_.finish(out, "TulSecretKeyMechanismEncrypt::encryptFinal"); }

private:
    CipherStream stream_;
};

/// Without a parameter, the IV is all zeros.
class TulSecretKeyMechanismDecrypt : public MechanismDecrypt {
public:
    TulSecretKeyMechanismDecrypt(const CK_MECHANISM& mechanism, std::unique_ptr<tul::IKey> key)
        : stream_(mechanism, std::move(key), tul::AlgorithmMode::Decrypt) {}

    void decryptUpdate(ByteView in, Output out) override {
        stream_.update(in, out, "TulSecretKeyMechanismDecrypt::decryptUpdate");
    }
    void decryptFinal(Output out) override { stream_.finish(out, "TulSecretKeyMechanismDecrypt::decryptFinal"); }

private:
    CipherStream stream_;
};

class TulMechanismSignMAC : public MechanismSign {
public:
    explicit TulMechanismSignMAC(tul::Algorithm mac) : mac_(std::move(mac)) {}

    void signUpdate(ByteView in) override { mac_.write(in); }
    void signFinal(Output signature) override;

private:
    Computation mac_;
};

class TulMechanismVerifyMAC : public MechanismVerify {
public:
    explicit TulMechanismVerifyMAC(tul::Algorithm mac) : mac_(std::move(mac)) {}

    void verifyUpdate(ByteView in) override { mac_.Write(in); }
    void verifyFinal(ByteView signature) override;
    void verifyRecover(Output, ByteView) override { throw PKCS11Exception(CKR_MECHANISM_INVALID); }

private:
    tul::Algorithm mac_;
};

}  // namespace PKCS11
