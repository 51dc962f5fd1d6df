/*
 * Carries out key operations for a CardOS zr profile: a key holds its reference and settings,
 * while the profile selects files and talks to the chip. RSA and EC keys prepare the card in the
 * same way and differ by a flag fixed at construction. An EC key also keeps its curve, which its
 * size, its public key and its signatures depend on; the constructor, a parameter or a generation
 * has to fill it before these are used.
 */
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"
#include "lib/cards/device_failure.h"
#include "lib/os/encoded_block.h"

#include "lib/cards/token/cipher_dialect.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/math/integer.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"

namespace tul {
CardOSzrKey::CardOSzrKey(const char* className, CardOSzrProfile& profile, int32_t usage, uint16_t keyReference,
                         int32_t index, bool ecKey)
    : zrProfileKey(profile, usage, keyReference, index), className_(className), ecKey_(ecKey) {}

CardOSzrProfile& CardOSzrKey::GetCardOSProfile() const {
    return static_cast<CardOSzrProfile&>(GetProfile());
}

void CardOSzrKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    CardOSzrProfile& profile = GetCardOSProfile();
    // The transaction spans all the steps below, since each builds on the file that the step
    // before it selected.
    const TransactionGuard transaction(profile.GetCardAccess());
    profile.SelectRecordFile();
    profile.SelectKeyDF(static_cast<uint16_t>(keyNumber_));
    profile.SetCipherEnvironment(std::string(className_) + "::ManageSecurityEnvironment", ecKey_);
}

std::unique_ptr<IKey> M4zrKey::Clone() const {
    return tulnew<M4zrKey>(*this);
}

std::unique_ptr<IKey> V4zrKey::Clone() const {
    return tulnew<V4zrKey>(*this);
}

M4zrECKey::M4zrECKey(M4zrECProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : ECTokenKey("M4zrECKey", "M4zrECKey", profile, usage, keyReference, index, true) {
    // Reference 0 stands for a key that is not on the card yet: nothing is read, and curve_ stays
    // empty until SetParam or Generate fills it.
    if (keyReference != 0) curve_ = profile.ReadECDomain(keyReference);
}

std::unique_ptr<IKey> M4zrECKey::Clone() const {
    return tulnew<M4zrECKey>(*this);
}

M4zrECProfile& M4zrECKey::GetECProfile() const {
    return static_cast<M4zrECProfile&>(GetProfile());
}

void M4zrECKey::SetParam(KeyParam id, std::string_view value) {
    if (id != KeyParam::Curve) return ECTokenKey::SetParam(id, value);
    ECPGroup curve(value);
    if (!CardOSTakesECDomain(curve)) throw KeyException("unsupported curve", "M4zrECKey::SetParam");
    // Assigned only after the check, so a refused name leaves the earlier curve in place.
    curve_ = std::move(curve);
}

void M4zrECKey::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::CurveParameters) return ECTokenKey::SetParam(id, value);
    curve_ = ECPGroup(value);
}

int32_t M4zrECKey::GetParam(KeyParam id) const {
    if (id == KeyParam::KeySize || id == KeyParam::EncodedLength) return GetKeySize();
    return ECTokenKey::GetParam(id);
}

int32_t M4zrECKey::GetKeySize() const {
    if (!curve_) throw SmartcardException("bad public key", "M4zrECKey::GetKeySize");
    // Rounds up to whole bytes and gives bits: an order of 521 bits gives 528 / 8 * 8 = 528, one
    // of 256 bits gives 263 / 8 * 8 = 256.
    return static_cast<int32_t>((curve_->GetOrder().BitLength() + 7) / 8 * 8);
}

void M4zrECKey::Generate(IRNGAlg* /*generator*/) {
    M4zrECProfile& profile = GetECProfile();
    GeneratePair(CKK_EC, "M4zrECKey::Generate",
                 [&](const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo) {
                     return curve_ ? profile.GenerateECKeyPair(privateInfo, publicInfo, curve_, {})
                                   : profile.GenerateECKeyPair(privateInfo, publicInfo);
                 });
    // Without a curve the key went onto the card's default domain, which is read back here so that
    // later sizing and signing have one.
    if (!curve_) curve_ = profile.ReadECDomain(static_cast<uint16_t>(keyNumber_));
}

IKey* M4zrECKey::GetPublicKey() const {
    // The pointer belongs to this key; once the object is kept, the point is not read from the
    // card again.
    if (publicKey_) return publicKey_.get();
    // A point that the card does not hold, or that does not parse, is none; a card that failed may hold one.
    return ReadOr(
        [&]() -> IKey* {
            auto key = KeyReg::CreateKey("ECDSA");
            key->SetParam(KeyParam::CurveParameters, curve_->Export());
            key->SetParam(KeyParam::PublicKey, GetECProfile().ReadECPublicPoint(static_cast<uint16_t>(keyNumber_)));
            return KeepPublicKey(std::move(key));
        },
        [] { return nullptr; });
}

Blob M4zrECKey::SignData(const Blob& hash) {
    // The card signs a number as long as the order.
    const size_t length = (curve_->GetOrder().BitLength() + 7) / 8;
    // Pads on the left with zeros: a 20-byte hash under a 256-bit order becomes 32 bytes, 12 of
    // them zero. An empty hash is signed as the number 0.
    const Blob message = Integer::FromOctetString(hash.empty() ? Blob{0x00} : hash).GetOctetString(length);
    const Blob signature =
        Perform(key_usage::Sign, [&] { return GetECProfile().GetECCardOS().ComputeECSignature(message); });
    return EncodePlainSignature(signature);
}

CardOSBlockCipher::CardOSBlockCipher(CardOSzrProfile& profile) : zrProfileBlockCipher(profile, kCardOSCipherDialect) {}

CardOSBlockCipher::CardOSBlockCipher(CardOSzrProfile& profile, uint16_t keyReference, size_t index)
    : zrProfileBlockCipher(profile, keyReference, index, kCardOSCipherDialect) {}

std::unique_ptr<IBlockCipher> CardOSBlockCipher::Clone() const {
    return tulnew<CardOSBlockCipher>(*this);
}

}  // namespace tul
