// Signing, verifying, encrypting, decrypting and digesting.

#include "pkcs11/front/session.h"

namespace PKCS11 {
namespace {

// Relies on the standard's numbering of the mechanisms: the ranges run from 1 to 9, from 0x0A to
// 0x0E and from 0x40 to 0x42. CKM_RSA_PKCS_KEY_PAIR_GEN is 0 and so stays out.
bool IsRSAMechanism(CK_MECHANISM_TYPE type) {
    return (CKM_RSA_PKCS <= type && type <= CKM_RSA_PKCS_OAEP) ||
           (CKM_RSA_X9_31 <= type && type <= CKM_SHA1_RSA_PKCS_PSS) ||
           (CKM_SHA256_RSA_PKCS <= type && type <= CKM_SHA512_RSA_PKCS) || type == CKM_SHA224_RSA_PKCS;
}

// Limits RSA keys to the RSA mechanisms and EC keys to the two ECDSA ones; a key of any other type
// passes with every mechanism. CKM_ECDSA with an RSA key gives false.
bool FitsKeyType(CK_MECHANISM_TYPE type, CK_KEY_TYPE keyType) {
    if (keyType == CKK_RSA) return IsRSAMechanism(type);
    return keyType != CKK_EC || type == CKM_ECDSA || type == CKM_ECDSA_SHA1;
}

/// Makes the operation if the object is a key of that class and allows it. Null for an object of another class.
using KeyUse = std::unique_ptr<Mechanism> (*)(Storage& object, const CK_MECHANISM&, const MechanismInfo&);

// Null and an exception mean different things to createOperation: after null it tries the next
// class of key, while an exception says that the class was right but the key may not be used this
// way, and ends the attempt.
template <class KeyClass, auto IsAllowed, auto Create>
std::unique_ptr<Mechanism> Use(Storage& object, const CK_MECHANISM& mechanism, const MechanismInfo& info) {
    auto* key = dynamic_cast<KeyClass*>(&object);
    if (!key) return nullptr;
    // Secret keys are not matched against the mechanism here; for them only the permission
    // attribute decides.
    const bool fits = std::is_same_v<KeyClass, SecretKey> || FitsKeyType(mechanism.mechanism, key->getKeyType());
    if (!fits || !(key->*IsAllowed)()) throw PKCS11Exception(CKR_KEY_FUNCTION_NOT_PERMITTED);
    return (key->*Create)(mechanism, info);
}

}  // namespace

// The data by which createOperation tells the kinds of operation apart: the name for error
// reports, the test that the mechanism must pass, and how a key of each class makes the operation.
struct Session::Purpose {
    const char* where;
    bool (MechanismInfo::*isOffered)() const;
    KeyUse asymmetricKey;
    // Null where no secret key can serve; createOperation then skips it.
    KeyUse secretKey = nullptr;
    const char* notOffered = nullptr;
};

// Signing and decrypting take the private key of a pair, the other purposes the public one.
// WrapKey and UnwrapKey also use kEncrypting and kDecrypting, so a change to those two reaches
// them as well.
constinit const Session::Purpose Session::kSigning{
    "Session::signInit", &MechanismInfo::canSign,
    Use<PrivateKey, &PrivateKey::getSign, &PrivateKey::createSignMechanism>,
    Use<SecretKey, &SecretKey::getSign, &SecretKey::createSignMechanism>};
constinit const Session::Purpose Session::kVerifying{
    "Session::verifyInit", &MechanismInfo::canVerify,
    Use<PublicKey, &PublicKey::getVerify, &PublicKey::createVerifyMechanism>,
    Use<SecretKey, &SecretKey::getVerify, &SecretKey::createVerifyMechanism>};
// Has no entry for secret keys, so a secret key's handle ends in CKR_KEY_HANDLE_INVALID.
constinit const Session::Purpose Session::kRecovering{
    "Session::verifyRecoverInit", &MechanismInfo::canVerifyRecover,
    Use<PublicKey, &PublicKey::getVerifyRecover, &PublicKey::createVerifyRecoverMechanism>};
constinit const Session::Purpose Session::kEncrypting{
    "Session::encryptInit", &MechanismInfo::canEncrypt,
    Use<PublicKey, &PublicKey::getEncrypt, &PublicKey::createEncryptMechanism>,
    Use<SecretKey, &SecretKey::getEncrypt, &SecretKey::createEncryptMechanism>, "no encrypt flag"};
constinit const Session::Purpose Session::kDecrypting{
    "Session::decryptInit", &MechanismInfo::canDecrypt,
    Use<PrivateKey, &PrivateKey::getDecrypt, &PrivateKey::createDecryptMechanism>,
    Use<SecretKey, &SecretKey::getDecrypt, &SecretKey::createDecryptMechanism>};

// Describes one call to continueOperation: what it does to an operation in parts, and which
// outcomes end the operation.
struct Session::Step {
    const char* where;
    Kind update = Kind::None;      ///< An update of that kind's operation.
    Kind singlePart = Kind::None;  ///< A single-part call of that kind, which cannot follow its updates.
    bool isLast = false;           ///< Success ends the operation.
    // If set, CKR_MECHANISM_INVALID ends the operation; otherwise that code leaves it in place.
    bool endsOtherKinds = false;
    // False for the digest calls, which use no key and go on without asking the slot for its
    // token.
    bool needsToken = true;
};

void Session::requireNoOperation(const char* where) const {
    if (operation_) throw PKCS11Exception(CKR_OPERATION_ACTIVE, nullptr, where);
}

// Checks the session, the mechanism and the key in that order and returns the new operation
// without storing it. The init methods put it in operation_, while wrapping and unwrapping keep it
// to themselves, which leaves the session with none.
std::unique_ptr<Mechanism> Session::createOperation(const Purpose& purpose, const CK_MECHANISM& mechanism,
                                                    CK_OBJECT_HANDLE hKey) {
    // Comes before the check for a running operation: if the card has changed, this call closes
    // the session and so drops the operation begun with the old card.
    Token& token = getToken();
    requireNoOperation(purpose.where);
    const MechanismInfo& info = token.getMechanismList().getMechanism(mechanism.mechanism);
    if (!(info.*purpose.isOffered)()) throw PKCS11Exception(CKR_MECHANISM_INVALID, purpose.notOffered, purpose.where);

    Storage& object = token.getObject(hKey);
    for (const KeyUse use : {purpose.asymmetricKey, purpose.secretKey}) {
        // The purpose's public or private key class is tried first, then the secret key. An object
        // that is neither gives null twice and falls through to CKR_KEY_HANDLE_INVALID.
        if (auto operation = use ? use(object, mechanism, info) : nullptr) return operation;
    }
    throw PKCS11Exception(CKR_KEY_HANDLE_INVALID, nullptr, purpose.where);
}

// Runs one call on the current operation and decides whether the operation lives on. For sign, a
// null buffer only asks for the length and keeps it, a short buffer fails with
// CKR_BUFFER_TOO_SMALL and keeps it, and a delivered signature ends it.
template <class Work>
void Session::continueOperation(const Step& step, const Work& work) {
    if (!operation_) throw PKCS11Exception(CKR_OPERATION_NOT_INITIALIZED, nullptr, step.where);
    if (step.needsToken) getToken();
    // Another card may have taken the place of the one that the operation began with.
    if (!operation_) throw PKCS11Exception(CKR_DEVICE_REMOVED, nullptr, step.where);

    // After signUpdate, inPartsOf_ is Signing, so sign is refused here and the operation ends. An
    // encrypt in the same place passes this test and is left to the mechanism to refuse.
    if (step.singlePart != Kind::None && step.singlePart == inPartsOf_) {
        abortOperation();
        throw PKCS11Exception(CKR_OPERATION_ACTIVE, nullptr, step.where);
    }

    // Held locally during the work, so the operation is destroyed on any failure that does not put
    // it back.
    std::unique_ptr<Mechanism> operation = std::move(operation_);
    try {
        work(*operation);
    } catch (const PKCS11Exception& error) {
        // This code is taken as the mechanism's answer to a call that does not belong to its kind
        // of operation.
        const bool isOtherKind = error.value() == CKR_MECHANISM_INVALID;
        if (error.value() == CKR_BUFFER_TOO_SMALL || (isOtherKind && !step.endsOtherKinds)) {
            operation_ = std::move(operation);
        }
        // Without this, the next operation would count as already in parts, and its first
        // single-part call would be refused.
        if (!operation_) inPartsOf_ = Kind::None;
        throw;
    }
    // A length query succeeds as well, but the callers pass isLast as false for it, so the
    // operation goes back and the real call can follow.
    if (!step.isLast) operation_ = std::move(operation);
    if (!operation_) {
        inPartsOf_ = Kind::None;
    } else if (step.update != Kind::None) {
        inPartsOf_ = step.update;  // A call of another kind would have failed.
    }
}

void Session::signInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey) {
    // With an operation running, createOperation throws before anything is assigned, so a second
    // init leaves the first operation as it was.
    operation_ = createOperation(kSigning, mechanism, hKey);
}

void Session::sign(ByteView data, Output signature) {
    continueOperation({.where = "Session::sign",
                       .singlePart = Kind::Signing,
                       .isLast = signature.data != nullptr,
                       .endsOtherKinds = true},
                      [&](Mechanism& operation) { operation.sign(data, signature); });
}

void Session::signUpdate(ByteView part) {
    // Success marks the operation as signing in parts, after which only signFinal can deliver the
    // signature.
    continueOperation({.where = "Session::signUpdate", .update = Kind::Signing},
                      [&](Mechanism& operation) { operation.signUpdate(part); });
}

void Session::signFinal(Output signature) {
    // Names no singlePart kind, because it is meant to follow updates.
    continueOperation({.where = "Session::signFinal", .isLast = signature.data != nullptr, .endsOtherKinds = true},
                      [&](Mechanism& operation) { operation.signFinal(signature); });
}

void Session::verifyInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey) {
    operation_ = createOperation(kVerifying, mechanism, hKey);
}

void Session::verify(ByteView data, ByteView signature) {
    // There is no output and so no length query: success ends the operation, and so does a
    // signature that is refused with an error of its own.
    continueOperation({.where = "Session::verify", .singlePart = Kind::Verifying, .isLast = true},
                      [&](Mechanism& operation) { operation.verify(data, signature); });
}

void Session::verifyUpdate(ByteView part) {
    continueOperation({.where = "Session::verifyUpdate", .update = Kind::Verifying},
                      [&](Mechanism& operation) { operation.verifyUpdate(part); });
}

void Session::verifyFinal(ByteView signature) {
    // Unlike signFinal, it leaves an operation of another kind in place when the mechanism answers
    // CKR_MECHANISM_INVALID.
    continueOperation({.where = "Session::verifyFinal", .isLast = true},
                      [&](Mechanism& operation) { operation.verifyFinal(signature); });
}

void Session::verifyRecoverInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey) {
    operation_ = createOperation(kRecovering, mechanism, hKey);
}

void Session::verifyRecover(ByteView signature, Output data) {
    // The mechanism takes the output first and the signature second, the reverse of this method's
    // own order.
    continueOperation({.where = "Session::verifyRecover", .isLast = data.data != nullptr, .endsOtherKinds = true},
                      [&](Mechanism& operation) { operation.verifyRecover(data, signature); });
}

void Session::encryptInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey) {
    operation_ = createOperation(kEncrypting, mechanism, hKey);
}

void Session::encrypt(ByteView in, Output out) {
    // With a null out.data the call only reports the length, and the operation waits for the call
    // that brings a buffer.
    continueOperation({.where = "Session::encrypt", .singlePart = Kind::Encrypting, .isLast = out.data != nullptr},
                      [&](Mechanism& operation) { operation.encrypt(in, out); });
}

void Session::encryptUpdate(ByteView in, Output out) {
    // Success never ends the operation, and after CKR_BUFFER_TOO_SMALL it is still there for the
    // call to be repeated with more room.
    continueOperation({.where = "Session::encryptUpdate", .update = Kind::Encrypting},
                      [&](Mechanism& operation) { operation.encryptUpdate(in, out); });
}

void Session::encryptFinal(Output out) {
    // Only a call with a buffer finishes the operation; asking for the length of the last part
    // keeps it.
    continueOperation({.where = "Session::encryptFinal", .isLast = out.data != nullptr},
                      [&](Mechanism& operation) { operation.encryptFinal(out); });
}

void Session::decryptInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey) {
    operation_ = createOperation(kDecrypting, mechanism, hKey);
}

void Session::decrypt(ByteView in, Output out) {
    continueOperation({.where = "Session::decrypt", .singlePart = Kind::Decrypting, .isLast = out.data != nullptr},
                      [&](Mechanism& operation) { operation.decrypt(in, out); });
}

void Session::decryptUpdate(ByteView in, Output out) {
    // Marks the operation as decrypting in parts, so a later decrypt ends it with
    // CKR_OPERATION_ACTIVE.
    continueOperation({.where = "Session::decryptUpdate", .update = Kind::Decrypting},
                      [&](Mechanism& operation) { operation.decryptUpdate(in, out); });
}

void Session::decryptFinal(Output out) {
    continueOperation({.where = "Session::decryptFinal", .isLast = out.data != nullptr},
                      [&](Mechanism& operation) { operation.decryptFinal(out); });
}

// Needs no key, so it goes to the token for the mechanism directly instead of through
// createOperation.
void Session::digestInit(const CK_MECHANISM& mechanism) {
    requireNoOperation("Session::digestInit");
    auto operation = getToken().createDigestMechanism(mechanism);
    // Started before it is stored: if this throws, the session still has no operation.
    operation->digestInit();
    operation_ = std::move(operation);
}

void Session::digest(ByteView data, Output digest) {
    continueOperation({.where = "Session::digest",
                       .singlePart = Kind::Digesting,
                       .isLast = digest.data != nullptr,
                       .needsToken = false},
                      [&](Mechanism& operation) { operation.digest(data, digest); });
}

void Session::digestUpdate(ByteView part) {
    continueOperation({.where = "Session::digestUpdate", .update = Kind::Digesting, .needsToken = false},
                      [&](Mechanism& operation) { operation.digestUpdate(part); });
}

void Session::digestFinal(Output digest) {
    // Without a buffer the digest stays open, so its length can be asked for before it is fetched.
    continueOperation({.where = "Session::digestFinal", .isLast = digest.data != nullptr, .needsToken = false},
                      [&](Mechanism& operation) { operation.digestFinal(digest); });
}

}  // namespace PKCS11
