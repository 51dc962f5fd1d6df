#include "lib/cards/encoding/rsa_public_key.h"

#include "lib/core/conversions.h"

namespace tul {
std::unique_ptr<IKey> MakeRSAPublicKey(const Blob& modulus, const Blob& exponent) {
    if (modulus.empty()) throw InvalidKeyException("bad public key", "MakeRSAPublicKey");
    auto key = KeyReg::CreateKey("RSA");
    key->SetParam(KeyParam::Modulus, unsigned2integer(modulus));
    key->SetParam(KeyParam::PublicKey, exponent.empty() ? Blob{0x01, 0x00, 0x01} : unsigned2integer(exponent));
    return key;
}

}  // namespace tul
