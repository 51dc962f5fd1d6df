/*
 * Holds what the host knows of one RSA key on the card and sends its private-key work to the
 * PIVToken it refers to. GetPublicKey is the hub: the key size comes from the public key, the
 * algorithm part of the key id from the size, and SignHash sends that id to the card. Label, id,
 * certificate and public key are cached on first need, even by const methods. Signing and
 * decrypting both end in SignHash.
 */
#include "lib/tokens/piv/piv_token_key.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/conversions.h"
#include "lib/os/encoded_block.h"
#include "lib/tokens/piv/piv_token.h"

namespace tul {

PIVTokenKey::PIVTokenKey(PIVToken& token, int32_t usage, piv::KeyId id) : TokenKey(token, usage, id), piv_(token) {}

PIVTokenKey::PIVTokenKey(const PIVTokenKey& other)
    : TokenKey(other), piv_(other.piv_), label_(other.label_), id_(other.id_), certificate_(other.certificate_) {
    // The public key is owned, so the copy gets its own; piv_ refers to the same token, which must
    // outlive both keys.
    if (other.publicKey_) publicKey_ = other.publicKey_->Clone();
}

std::unique_ptr<IKey> PIVTokenKey::Clone() const {
    return tulnew<PIVTokenKey>(*this);
}

piv::KeyId PIVTokenKey::GetKeyId() const {
    // The stored RSA algorithm is only a first guess. A key listed as RSA1024 whose public key has
    // 2048 bits gets the algorithm for 2048 under the same reference.
    if (!piv::IsRsaAlgorithm(piv::AlgorithmOf(keyNumber_))) return keyNumber_;
    const int32_t bits = GetKeySize();
    if (bits <= 0 || !piv::IsRsaKeySize(static_cast<size_t>(bits))) return keyNumber_;
    return piv::MakeKeyId(piv::ReferenceOf(keyNumber_), piv::AlgorithmForSize(bits));
}

Blob PIVTokenKey::GetLabel() const {
    if (!label_.empty()) return label_;
    const piv::KeySlot* slot = piv::FindKeySlot(keyNumber_);
    return Blob(slot ? slot->defaultLabel : "RSA Key");
}

Blob PIVTokenKey::GetKeyReference() const {
    return id_.empty() ? short2blob(static_cast<uint16_t>(GetKeyId())) : id_;
}

void PIVTokenKey::SetLabel(const Blob& label) {
    if (!label.empty()) label_ = label;
}

void PIVTokenKey::SetId(const Blob& id) {
    if (!id.empty()) id_ = id;
}

void PIVTokenKey::Rename(const Blob& label, const Blob& id) {
    label_ = label;
    id_ = id;
}

Blob PIVTokenKey::GetCertificate() const {
    const uint8_t container = piv_.GetCertObjectForKey(keyNumber_);
    // An empty result isn't remembered, so the next call reads the card again. Unlike
    // GetPublicKey, this can throw.
    if (certificate_.empty() && container != piv::object::None) certificate_ = piv_.ReadCertificate(container);
    return certificate_;
}

IKey* PIVTokenKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    // A key whose container gives no public key, nor a certificate that decodes, has none; a card that failed is told.
    return ReadOr(
        [this]() -> IKey* {
            if (certificate_.empty()) {
                const piv::KeyData data = piv_.ReadKeyData(keyNumber_);
                if (!data.label.empty()) label_ = data.label;
                if (!data.id.empty()) id_ = data.id;
                // The container's own modulus and exponent win over its certificate, which is kept
                // only when one of them is missing.
                if (!data.modulus.empty() && !data.publicExponent.empty()) {
                    return KeepPublicKey(MakeRSAPublicKey(data.modulus, data.publicExponent));
                }
                certificate_ = data.certificate;
            }
            return certificate_.empty() ? nullptr : TokenKey::GetPublicKey();
        },
        [] { return nullptr; });
}

void PIVTokenKey::SetPublicKey(const Blob& modulus, const Blob& exponent) {
    KeepPublicKey(MakeRSAPublicKey(modulus, exponent));
}

int32_t PIVTokenKey::GetKeySize() const {
    return GetPublicKey() ? TokenKey::GetKeySize() : 0;
}

int32_t PIVTokenKey::GetParam(KeyParam id) const {
    return id == KeyParam::KeyNumber ? GetKeyId() : TokenKey::GetParam(id);
}

Blob PIVTokenKey::SignHash(const Blob& block) {
    const SCardToken::Guard guard(token_);
    // Finding the id may read the container, so it comes before the PIN check: no command should
    // fall between the PIN and the signature.
    const piv::KeyId id = GetKeyId();
    // The signature key wants the PIN right before each use. Under another label it gets it on the second attempt.
    if (AsText(GetLabel()).find("Signature") != std::string_view::npos) VerifyPIN(pinValue_);
    Blob result = PIVToken::GetAuthResult(Perform(key_usage::Sign, [&] { return piv_.GeneralAuth(id, block); }));
    if (result.empty()) throw SmartcardException("GENERAL AUTHENTICATE failed", "PIVTokenKey::SignHash");
    return result;
}

Blob PIVTokenKey::SignData(IEMSAAlg& encoder) {
    return SignHash(ReadFullLengthBlock(encoder));
}

Blob PIVTokenKey::DecryptData(const Blob& cryptogram) {
    // A number that begins with a zero byte may arrive one byte short: for a 2048-bit key, 255
    // bytes get a 0x00 in front to make 256.
    const bool lostZero = cryptogram.size() < static_cast<size_t>(GetKeySize()) / 8;
    return SignHash(lostZero ? Blob{0x00} + cryptogram : cryptogram);
}

}  // namespace tul
