#include "lib/tokens/zr/zr_profile_key.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/conversions.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {

zrProfileKey::zrProfileKey(SCardToken& token, int32_t usage, uint16_t keyReference, int32_t index)
    : TokenKey(token, usage, keyReference), index_(index) {}

zrProfile* zrProfileKey::FindProfile() const {
    return dynamic_cast<zrProfile*>(&token_);
}

zrProfile& zrProfileKey::GetProfile(std::string_view where) const {
    zrProfile* profile = FindProfile();
    if (!profile) throw SmartcardException("bad token.", where);
    return *profile;
}

zrProfile& zrProfileKey::EnterProfile(std::string_view where) const {
    zrProfile& profile = GetProfile(where);
    profile.EnterApplication(GetApplication());
    return profile;
}

void zrProfileKey::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::DirectoryIndex) return TokenKey::SetParam(id, value);
    if (index_ == 0) index_ = value;
}

int32_t zrProfileKey::GetParam(KeyParam id) const {
    if (id == KeyParam::DirectoryIndex) return index_;
    if (id != KeyParam::IsDefaultContainer) return TokenKey::GetParam(id);
    zrProfile& profile = EnterProfile();
    for (const size_t container : profile.FindContainers(index_)) {
        if (profile.ReadContainerInfo(container).isDefault) return 1;
    }
    return 0;
}

void zrProfileKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Identifier) {
        value = GetKeyReference();
    } else if (id == KeyParam::ContainerName) {
        zrProfile& profile = EnterProfile();
        const std::vector<size_t> containers = profile.FindContainers(index_);
        if (containers.empty()) throw SmartcardException("no container found.", "zrProfileKey::GetParam");
        value = Blob(profile.ReadContainerInfo(containers.front()).name);
    } else {
        TokenKey::GetParam(id, value);
    }
}

Blob zrProfileKey::GetKeyReference() const {
    if (!FindProfile()) return {};
    return EnterProfile().ReadPrivateKeyInfo(index_).id;
}

Blob zrProfileKey::GetCertificate() const {
    if (index_ <= 0 || !FindProfile()) return {};
    const std::optional<size_t> certificate = GetProfile().FindCertificate(GetKeyReference());
    return certificate ? EnterProfile().ReadCertificate(*certificate) : Blob();
}

IKey* zrProfileKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    return ReadOr(
        [&] {
            const BERCoder key = BERCoder::Decode(EnterProfile().ReadPublicKeyObj(static_cast<uint16_t>(keyNumber_)));
            return KeepPublicKey(MakeRSAPublicKey(key[0].getValue(), key[1].getValue()));
        },
        [&] { return TokenKey::GetPublicKey(); });
}

void zrProfileKey::Generate(IRNGAlg* /*generator*/) {
    GeneratePair(CKK_RSA, "zrProfileKey::Generate");
}

void zrProfileKey::GeneratePair(uint32_t keyType, std::string_view where, const PairGenerator& generate) {
    if (index_ > 0) throw SmartcardException("key exists already.", where);
    zrProfile& profile = GetProfile(where);
    const SCardToken::Guard guard(profile);
    profile.EnterApplication(GetApplication());
    if (!pinValue_.empty()) profile.VerifyUserPin(pinValue_);

    PrivateKeyInfoRecord privateInfo;
    PublicKeyInfoRecord publicInfo;
    privateInfo.label = publicInfo.label = createUUID();
    privateInfo.id = publicInfo.id = Blob(privateInfo.label);
    privateInfo.keyType = publicInfo.keyType = keyType;

    const bool isEC = keyType == CKK_EC;
    const int32_t usage = isEC ? key_usage::Sign : usage_;
    if (usage & key_usage::Sign) privateInfo.attributes.SetBoolAttribute(CKA_SIGN, true);
    if (isEC || usage & key_usage::Decrypt) privateInfo.attributes.SetBoolAttribute(CKA_DECRYPT, !isEC);

    const size_t index = generate ? generate(privateInfo, publicInfo)
                         : isEC   ? profile.GenerateECKeyPair(privateInfo, publicInfo, keySizeHint_)
                                  : profile.GenerateRSAKeyPair(privateInfo, publicInfo, keySizeHint_);
    if (index == 0) throw SmartcardException("function not supported.", where);

    const uint16_t keyReference = profile.GetDirectoryEntry(index).valueRecord;
    usage_ = usage != 0 ? usage : key_usage::Sign | key_usage::Decrypt;
    keyNumber_ = keyReference;
    index_ = static_cast<int32_t>(index);
    profile.AddProfileKey(usage_, keyReference, index);
}

}  // namespace tul
