/*
 * Settles what a secret key on a card accepts and answers: the PIN stays in pinValue_, other
 * parameters go to BlockCipherKey, and algorithms come from CreateEncAlg or CreateDecAlg.
 */
#include "lib/cards/token/on_card_secret_key.h"

#include "lib/cards/token/token.h"

namespace tul {

void OnCardSecretKey::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::Pin) return BlockCipherKey::SetParam(id, value);
    pinValue_ = value;
}

int32_t OnCardSecretKey::GetParam(KeyParam id) const {
    // Both ids answer 16, so a Usage read from this key must not be tested as key_usage bits.
    if (id == KeyParam::Usage || id == KeyParam::Kind) return static_cast<int32_t>(KeyKind::Secret);
    return BlockCipherKey::GetParam(id);
}

std::unique_ptr<IAlgorithm> OnCardSecretKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode == AlgorithmMode::Encrypt) return CreateEncAlg();
    if (mode == AlgorithmMode::Decrypt) return CreateDecAlg();
    throw NoSuchAlgorithmException("wrong mode", WhereText(className_, "CreateAlgorithm"));
}

void OnCardSecretKey::Refuse(const char* operation) const {
    throw SmartcardException("function not supported", WhereText(className_, operation));
}

}  // namespace tul
