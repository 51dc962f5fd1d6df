#include "lib/cards/token/described_secret_key.h"

namespace tul {

void DescribedSecretKey::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::KeyInfo) return OnCardSecretKey::SetParam(id, value);
    keyInfoData_ = value;
}

int32_t DescribedSecretKey::GetParam(KeyParam id) const {
    if (id != KeyParam::KeySize) return OnCardSecretKey::GetParam(id);
    return static_cast<int32_t>(KeyInfoForParameter().keyLength);
}

void DescribedSecretKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::KeyInfo) {
        value = KeyInfoForParameter().Export();
        return;
    }
    if (id != KeyParam::Cipher) return OnCardSecretKey::GetParam(id, value);
    value = Blob(KeyInfoForParameter().cipherName);
}

BlockCipherKeyInfoRecord DescribedSecretKey::KeyInfoForParameter() const {
    if (keyInfoData_.empty()) throw SmartcardException("invalid id", WhereText(className_, "GetParam"));
    return BlockCipherKeyInfoRecord(keyInfoData_);
}

void DescribedSecretKey::Derive(const Blob& secret, const Blob& parameters) {
    VerifyPinValue();
    OnCardSecretKey::Derive(secret, parameters);
}

std::unique_ptr<IAlgorithm> DescribedSecretKey::CreateEncAlg() const {
    VerifyPinValue();
    return OnCardSecretKey::CreateEncAlg();
}

std::unique_ptr<IAlgorithm> DescribedSecretKey::CreateDecAlg() const {
    VerifyPinValue();
    return OnCardSecretKey::CreateDecAlg();
}

void DescribedSecretKey::VerifyPinValue() const {
    if (!pinValue_.empty()) token_.VerifyUserPin(pinValue_);
}

}  // namespace tul
