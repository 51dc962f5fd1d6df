#include "lib/cards/encoding/rsa_public_key.h"

namespace tul {
namespace {

Blob Positive(const Blob& number) {
    return number.front() & 0x80 ? Blob{0x00} + number : number;
}

}  // namespace

std::unique_ptr<IKey> MakeRSAPublicKey(const Blob& modulus, const Blob& exponent) {
    if (modulus.empty()) throw InvalidKeyException("bad public key", "MakeRSAPublicKey");
    auto key = KeyReg::CreateKey("RSA");
    key->SetParam(KeyParam::Modulus, Positive(modulus));
    key->SetParam(KeyParam::PublicKey, exponent.empty() ? Blob{0x01, 0x00, 0x01} : Positive(exponent));
    return key;
}

}  // namespace tul
