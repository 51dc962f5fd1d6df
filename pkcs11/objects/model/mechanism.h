#pragma once

#include <memory>

#include "pkcs11/objects/model/object.h"
#include "pkcs11/objects/output.h"

namespace PKCS11 {

/// What a session is doing. The session deletes it when it ends.
class Operation {
public:
    virtual ~Operation() = default;
};

/// A call of another kind than the mechanism's is CKR_MECHANISM_INVALID and changes nothing. After a length query or
/// CKR_BUFFER_TOO_SMALL the same call can be made again.
class Mechanism : public Operation {
public:
    virtual void encrypt(ByteView in, Output out);
    virtual void encryptUpdate(ByteView in, Output out);
    virtual void encryptFinal(Output out);

    virtual void decrypt(ByteView in, Output out);
    virtual void decryptUpdate(ByteView in, Output out);
    virtual void decryptFinal(Output out);

    virtual std::unique_ptr<Storage> deriveKey(const CK_MECHANISM& mechanism, Template attributes);

    virtual void digestInit();
    virtual void digest(ByteView in, Output out);
    virtual void digestUpdate(ByteView in);
    virtual void digestFinal(Output out);

    virtual void sign(ByteView in, Output signature);
    virtual void signUpdate(ByteView in);
    virtual void signFinal(Output signature);

    // A signature that is not valid is an exception.
    virtual void verify(ByteView in, ByteView signature);
    virtual void verifyUpdate(ByteView in);
    virtual void verifyFinal(ByteView signature);
    virtual void verifyRecover(Output out, ByteView signature);
};

// In these four, a whole operation is one update without output and then the final step.

class MechanismEncrypt : public Mechanism {
public:
    void encrypt(ByteView in, Output out) override;
};

class MechanismDecrypt : public Mechanism {
public:
    void decrypt(ByteView in, Output out) override;
};

class MechanismSign : public Mechanism {
public:
    void sign(ByteView in, Output signature) override;
};

class MechanismVerify : public Mechanism {
public:
    void verify(ByteView in, ByteView signature) override;
};

struct KeyPair {
    std::unique_ptr<Storage> publicKey;
    std::unique_ptr<Storage> privateKey;
};

/// The caller lists the new objects. The form that a generator does not have is CKR_VENDOR_DEFINED.
class MechanismKeygen : public Mechanism {
public:
    virtual KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate);
    virtual std::unique_ptr<Storage> generateKey(const CK_MECHANISM& mechanism, Template attributes);
};

}  // namespace PKCS11
