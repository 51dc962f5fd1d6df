#include "pkcs11/objects/model/mechanism.h"

namespace PKCS11 {
namespace {

constexpr auto kNoEncrypt = "not an encrpyt mechanism";
constexpr auto kNoDecrypt = "not a decrpyt mechanism";
constexpr auto kNoHash = "not a hash mechanism";
constexpr auto kNoSign = "not a sign mechanism";
constexpr auto kNoVerify = "not a verify mechanism";

[[noreturn]] void Refuse(const char* what) {
    throw PKCS11Exception(CKR_MECHANISM_INVALID, what, "Mechanism");
}

}  // namespace

// clang-format off
void Mechanism::encrypt(ByteView, Output) { Refuse(kNoEncrypt); }
void Mechanism::encryptUpdate(ByteView, Output) { Refuse(kNoEncrypt); }
void Mechanism::encryptFinal(Output) { Refuse(kNoEncrypt); }
void Mechanism::decrypt(ByteView, Output) { Refuse(kNoDecrypt); }
void Mechanism::decryptUpdate(ByteView, Output) { Refuse(kNoDecrypt); }
void Mechanism::decryptFinal(Output) { Refuse(kNoDecrypt); }
void Mechanism::digestInit() { Refuse(kNoHash); }
void Mechanism::digest(ByteView, Output) { Refuse(kNoHash); }
void Mechanism::digestUpdate(ByteView) { Refuse(kNoHash); }
void Mechanism::digestFinal(Output) { Refuse(kNoHash); }
void Mechanism::sign(ByteView, Output) { Refuse(kNoSign); }
void Mechanism::signUpdate(ByteView) { Refuse(kNoSign); }
void Mechanism::signFinal(Output) { Refuse(kNoSign); }
void Mechanism::verify(ByteView, ByteView) { Refuse(kNoVerify); }
void Mechanism::verifyUpdate(ByteView) { Refuse(kNoVerify); }
void Mechanism::verifyFinal(ByteView) { Refuse(kNoVerify); }
void Mechanism::verifyRecover(Output, ByteView) { Refuse("not a verifyrecover mechanism"); }
// clang-format on

std::unique_ptr<Storage> Mechanism::deriveKey(const CK_MECHANISM&, Template) {
    Refuse("not a deriveKey mechanism");
}

void MechanismEncrypt::encrypt(ByteView in, Output out) {
    encryptUpdate(in, {});
    encryptFinal(out);
}

void MechanismDecrypt::decrypt(ByteView in, Output out) {
    decryptUpdate(in, {});
    decryptFinal(out);
}

void MechanismSign::sign(ByteView in, Output signature) {
    signUpdate(in);
    signFinal(signature);
}

void MechanismVerify::verify(ByteView in, ByteView signature) {
    verifyUpdate(in);
    verifyFinal(signature);
}

KeyPair MechanismKeygen::generateKeyPair(const CK_MECHANISM&, Template, Template) {
    throw PKCS11Exception(CKR_VENDOR_DEFINED, "CKR_VENDOR_DEFINED", "MechansimKeygen::generateKeyPair");
}

std::unique_ptr<Storage> MechanismKeygen::generateKey(const CK_MECHANISM&, Template) {
    throw PKCS11Exception(CKR_VENDOR_DEFINED, "CKR_VENDOR_DEFINED", "MechansimKeygen::generateKey");
}

}  // namespace PKCS11
