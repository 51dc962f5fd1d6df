#include "lib/tokens/gemsafe/gemsafe_objects.h"
#include "lib/cards/apdu_builder.h"

#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/tokens/gemsafe/gemsafe_token.h"

namespace tul {
namespace {

constexpr size_t kIdentifierSize = 20;
constexpr uint8_t kIdentifierTag = 0x14;

}  // namespace

GemSafeCertificate::GemSafeCertificate(Blob value, const Blob& header) : value_(std::move(value)) {
    if (header.empty()) return;
    keyNumber_ = header.back();
    // The identifier item is 14 k and the identifier. The name item follows it, either at once or after a 00.
    size_t nameFrom = 0;
    for (size_t at = 0; at + 1 < header.size(); ++at) {
        if (header[at] != kIdentifierTag || header[at + 1] != keyNumber_) continue;
        if (at + 2 + kIdentifierSize < header.size()) {
            keyIdentifier_ = header.slice(at + 2, kIdentifierSize);
            nameFrom = at + 2 + kIdentifierSize;
        }
        break;
    }
    for (size_t at = nameFrom; at + 1 < header.size(); ++at) {
        if (header[at] != 0 && header[at + 1] == keyNumber_ && at + header[at] + 2 < header.size()) {
            name_ = header.slice(at + 2, header[at]);
            break;
        }
    }
}

Blob GemSafeContainer::CertificateIdentifier() const {
    if (keyReference.size() <= 2 || keyReference[0] != 0x01 || keyReference[1] == 0) return {};
    if (2 + static_cast<size_t>(keyReference[1]) > keyReference.size()) return {};
    return keyReference.slice(2, keyReference[1]);
}

GemSafeTokenKey::GemSafeTokenKey(GemSafeToken& token, uint8_t keyNumber, Blob identifier, Blob name,
                                 const GemSafeCertificate* certificate)
    : TokenKey(token, key_usage::Sign | key_usage::Decrypt, keyNumber),
      gemSafe_(token),
      certificate_(certificate),
      identifier_(std::move(identifier)),
      name_(std::move(name)) {}

GemSafeTokenKey::GemSafeTokenKey(const GemSafeTokenKey& other)
    : TokenKey(other),
      gemSafe_(other.gemSafe_),
      certificate_(other.certificate_),
      identifier_(other.identifier_),
      name_(other.name_) {
    if (other.publicKey_) publicKey_ = other.publicKey_->Clone();
}

std::unique_ptr<IKey> GemSafeTokenKey::Clone() const {
    return tulnew<GemSafeTokenKey>(*this);
}

void GemSafeTokenKey::LinkCertificate(const GemSafeCertificate& certificate) {
    certificate_ = &certificate;
    name_ = certificate.GetName();
}

Blob GemSafeTokenKey::GetContainerName() const {
    if (certificate_ && !certificate_->GetContainerName().empty()) return certificate_->GetContainerName();
    return name_;
}

int32_t GemSafeTokenKey::GetParam(KeyParam id) const {
    if (id == KeyParam::IsDefaultContainer) return GetContainerName() == Blob(GemSafeToken::kDefaultContainer);
    if (id == KeyParam::KeyNumber) return keyNumber_;
    return TokenKey::GetParam(id);
}

void GemSafeTokenKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::ContainerName) {
        value = GetContainerName();
    } else if (id == KeyParam::Identifier) {
        value = GetKeyReference();
    } else {
        TokenKey::GetParam(id, value);
    }
}

Blob GemSafeTokenKey::GetKeyReference() const {
    if (certificate_ && !certificate_->GetKeyIdentifier().empty()) return certificate_->GetKeyIdentifier();
    return identifier_;
}

Blob GemSafeTokenKey::GetCertificate() const {
    return certificate_ ? certificate_->GetValue() : Blob();
}

void GemSafeTokenKey::VerifyPIN(const Blob& value) {
    token_.VerifyUserPin(value);
}

void GemSafeTokenKey::ManageSecurityEnvironment(int32_t usage) {
    ISCardAccess& card = token_.GetCardAccess();
    VerifyPIN(pinValue_);
    Blob data = hex2blob("8001128401");
    data.push_back(static_cast<uint8_t>(keyNumber_));
    const Blob header = hex2blob(usage == key_usage::Sign ? iso7816::kSetSignatureKey : iso7816::kSetCipherKey);
    Require(card.SendAPDU(header, data), "MSE failure (Mode SET)", "GemSafeTokenKey::ManageSecurityEnvironment");
}

Blob GemSafeTokenKey::SignData(IEMSAAlg& encoder) {
    const TransactionGuard transaction(token_.GetCardAccess());
    ManageSecurityEnvironment(key_usage::Sign);
    const std::unique_ptr<IEMSAAlg> copy = encoder.Clone();
    return gemSafe_.ComputeDigitalSignature(*copy);
}

Blob GemSafeTokenKey::DecryptData(const Blob& cryptogram) {
    const TransactionGuard transaction(token_.GetCardAccess());
    ManageSecurityEnvironment(key_usage::Decrypt);
    return gemSafe_.Decipher(cryptogram);
}

}  // namespace tul
