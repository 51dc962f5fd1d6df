/*
 * Keeps x, y, the domain and the wanted modulus size of a DSA or Diffie-Hellman key in step.
 * Numbers arrive through SetNumber, ImportBody or Generate, and each of these needs the domain
 * before it can compute or place the rest. Signers get copies of the domain and x, so later
 * changes to the key do not reach them.
 */
#include "lib/crypto/pk/dl/dl_key.h"

#include "lib/crypto/pk/dl/dsa_algorithms.h"
#include "lib/crypto/pk/key_format.h"

namespace tul {

int32_t DLKey::GetParam(KeyParam id) const {
    if (id == KeyParam::ModulusSize) return static_cast<int32_t>(modulusSize_);
    // Runs the prime tests again at each call, as no result is kept.
    if (id == KeyParam::DomainValid) return domain_.IsValid();
    return GroupKey::GetParam(id);
}

void DLKey::Generate(IRNGAlg* generator) {
    using pk::DSAMisc;
    // The temporary generator lives until the inner call has returned, so the raw pointer stays
    // good.
    if (!generator) return Generate(CreateKeyRNG().get());
    if (domain_.GetGenerator().IsZero()) {
        // The size follows a p that was set alone.
        if (modulusSize_ < DSAMisc::kSmallestPrimeSize) throw KeyException("modulus size too small", Where("Generate"));
        // Turns the size into an index: 1024 bits give (1024 - 512) / 64 = 8. This replaces p, q
        // and j as well as g.
        domain_.Generate((modulusSize_ - DSAMisc::kSmallestPrimeSize) / DSAMisc::kPrimeSizeStep);
    }
    privateValue_ = pk::RandomScalar(domain_.GetOrder(), *generator);
    publicValue_ = domain_.PowerOfG(privateValue_).GetValue();
}

void DLKey::ImportBody(const BERCoder& body) {
    constexpr size_t kPrivateValue = kPublicValue + 1;
    ImportComponent(body);
    domain_.Import(body[kDomain].Export());
    modulusSize_ = domain_.GetModulus().BitLength();
    // Without this, a body that has only the domain would leave a y that belongs to the old one.
    publicValue_ = 0;
    if (body.getSize() <= kPublicValue) return;
    publicValue_ = pk::NumberOf(body[kPublicValue]);
    // A body with y but no x makes this a public key, so an earlier x is dropped.
    privateValue_ = body.getSize() > kPrivateValue ? pk::NumberOf(body[kPrivateValue]) : Integer();
}

// SetNumber and GetNumber treat the cofactor as their last case, so an id added here needs a
// branch of its own in both.
bool DLKey::IsNumber(KeyParam id) const {
    return id == KeyParam::PrivateKey || id == KeyParam::PublicKey || id == KeyParam::DomainP ||
           id == KeyParam::DomainQ || id == KeyParam::DomainG || id == KeyParam::DomainCofactor;
}

void DLKey::SetNumber(KeyParam id, const Integer& value) {
    switch (id) {
        case KeyParam::PrivateKey:
            if (const Integer& g = domain_.GetGenerator(); !g.IsZero()) {
                // p and g are enough here, while PowerOfG also hands q to its table. As x is
                // stored afterwards, a throw in the power leaves the old pair.
                publicValue_ = Modulo(domain_.GetRing(), g).Power(value).GetValue();
            }
            privateValue_ = value;
            return;
        case KeyParam::PublicKey:
            publicValue_ = value;
            return;
        case KeyParam::DomainP:
            domain_.SetModulus(value);
            modulusSize_ = value.BitLength();
            return;
        case KeyParam::DomainQ:
            return domain_.SetOrder(value);
        case KeyParam::DomainG:
            return domain_.SetGenerator(value);
        default:
            return domain_.SetCofactor(value);
    }
}

Integer DLKey::GetNumber(KeyParam id) const {
    if (id == KeyParam::PrivateKey) return privateValue_;
    if (id == KeyParam::PublicKey) return publicValue_;
    if (id == KeyParam::DomainP) return domain_.GetModulus();
    if (id == KeyParam::DomainQ) return domain_.GetOrder();
    if (id == KeyParam::DomainG) return domain_.GetGenerator();
    return domain_.GetCofactor();
}

bool DLKey::ExportPublicValue(BERCoder& body) const {
    // ImportBody looks for x in the place after y, so y is written even when it is zero.
    body.append(pk::NumberElement(publicValue_));
    return true;
}

std::unique_ptr<IAlgorithm> DLKey::CreateSigner(pk::Nonce nonce) const {
    return tulnew<pk::DSASign>(domain_, privateValue_, GetEMSA().Clone(), std::move(nonce));
}

}  // namespace tul
