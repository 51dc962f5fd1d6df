#include "lib/tokens/zr/zr_profile_block_cipher.h"

#include "lib/cards/device_failure.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {
namespace {

constexpr auto kAlreadyStored = "key exists already";

}  // namespace

zrProfileBlockCipher::zrProfileBlockCipher(zrProfile& profile, CipherDialect dialect)
    : OnCardBlockCipher("zrProfileBlockCipher", {}, dialect), profile_(profile) {}

zrProfileBlockCipher::zrProfileBlockCipher(zrProfile& profile, uint16_t keyReference, size_t index,
                                           CipherDialect dialect)
    : zrProfileBlockCipher(profile, dialect) {
    keyReference_ = keyReference;
    index_ = index;
    // The key itself may still be usable without a description that the card does not give; one that failed may hold
    // it.
    keyInfo_ = ReadOr([&] { return profile.ReadBlockCipherKeyInfo(index); }, [] { return BlockCipherKeyInfoRecord(); });
}

std::unique_ptr<IBlockCipher> zrProfileBlockCipher::Clone() const {
    return tulnew<zrProfileBlockCipher>(*this);
}

void zrProfileBlockCipher::SetRawKey(const Blob& key) {
    constexpr auto kWhere = "zrProfileBlockCipher::SetRawKey";
    if (index_ != 0 || keyReference_ != 0) throw InvalidKeyException("key exists", kWhere);
    index_ = profile_.ImportSecretKey(keyInfo_, key);
    if (index_ == 0) Refuse("SetRawKey");
    keyReference_ = profile_.GetDirectoryEntry(index_).valueRecord;
}

Blob zrProfileBlockCipher::EncryptOnCard(const Blob& data) const {
    return profile_.Encrypt(keyReference_, data);
}

Blob zrProfileBlockCipher::DecryptOnCard(const Blob& data) const {
    return profile_.Decrypt(keyReference_, data);
}

zrProfileBlockCipherKey::zrProfileBlockCipherKey(zrProfile& profile, std::unique_ptr<zrProfileBlockCipher> cipher)
    : DescribedSecretKey("zrProfileBlockCipherKey", profile), profile_(profile) {
    if (cipher) keyInfoData_ = profile.ReadBlockCipherKeyInfo(cipher->GetDirectoryIndex()).Export();
    CipherComponent().Set(std::move(cipher));
}

std::unique_ptr<IKey> zrProfileBlockCipherKey::Clone() const {
    return tulnew<zrProfileBlockCipherKey>(*this);
}

void zrProfileBlockCipherKey::SetParam(KeyParam id, const Blob& value) {
    if (id == KeyParam::KeyInfo && IsStored()) {
        throw InvalidAlgorithmParameterException("key info cannot be changed", "zrProfileBlockCipherKey::SetParam");
    }
    DescribedSecretKey::SetParam(id, value);
}

int32_t zrProfileBlockCipherKey::GetParam(KeyParam id) const {
    if (id != KeyParam::DirectoryIndex) return DescribedSecretKey::GetParam(id);
    const auto* cipher = dynamic_cast<const zrProfileBlockCipher*>(&GetBlockCipher());
    return cipher ? static_cast<int32_t>(cipher->GetDirectoryIndex()) : 0;
}

void zrProfileBlockCipherKey::SetRawKey(const Blob& key) {
    constexpr auto kWhere = "zrProfileBlockCipherKey::SetRawKey";
    if (IsStored()) throw SmartcardException(kAlreadyStored, kWhere);
    auto* cipher = dynamic_cast<zrProfileBlockCipher*>(&GetBlockCipher());
    if (!cipher) throw SmartcardException("function not supported", kWhere);
    if (keyInfoData_.empty()) throw SmartcardException("no key info", kWhere);

    cipher->SetKeyInfo(BlockCipherKeyInfoRecord(keyInfoData_));
    VerifyPinValue();
    cipher->SetRawKey(key);
    profile_.AddBlockCipherKey(
        std::unique_ptr<zrProfileBlockCipher>(static_cast<zrProfileBlockCipher*>(cipher->Clone().release())));
}

void zrProfileBlockCipherKey::Generate(IRNGAlg* generator) {
    if (IsStored()) throw SmartcardException(kAlreadyStored, "zrProfileBlockCipherKey::Generate");
    const auto size = static_cast<uint32_t>(GetParam(KeyParam::KeySize));
    SetRawKey(generator ? generator->RandomBytes(size) : CreateKeyRNG()->RandomBytes(size));
}

IBlockCipher& zrProfileBlockCipherKey::GetBlockCipher() const {
    if (!CipherComponent().Peek()) CipherComponent().Set(profile_.NewBlockCipher());
    return CipherComponent().Get();
}

}  // namespace tul
