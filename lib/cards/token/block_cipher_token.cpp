#include "lib/cards/token/block_cipher_token.h"

namespace tul {

BlockCipherToken::BlockCipherToken(IToken& token)
    : OnCardBlockCipher("BlockCipherToken", {}, {.deciphering = CipherDialect::Deciphering::WithPaddingBlock}),
      token_(token) {}

std::unique_ptr<IBlockCipher> BlockCipherToken::Clone() const {
    return tulnew<BlockCipherToken>(*this);
}

void BlockCipherToken::SetRawKey(const Blob& key) {
    if (stored_) throw InvalidKeyException("key exists", "BlockCipherToken::SetRawKey");
    keyRef_ = GetStore("SetRawKey").ImportSecretKey(keyInfo_, key);
    stored_ = true;
}

ISecretKeyStore& BlockCipherToken::GetStore(const char* operation) const {
    auto* store = dynamic_cast<ISecretKeyStore*>(&token_);
    if (!store) Refuse(operation);
    return *store;
}

BlockCipherTokenKey::BlockCipherTokenKey(IToken& token, std::unique_ptr<BlockCipherToken> cipher)
    : DescribedSecretKey("BlockCipherTokenKey", token) {
    if (cipher) keyInfoData_ = cipher->GetKeyInfo().Export();
    CipherComponent().Set(std::move(cipher));
}

std::unique_ptr<IKey> BlockCipherTokenKey::Clone() const {
    return tulnew<BlockCipherTokenKey>(*this);
}

Blob BlockCipherTokenKey::GetInfoLabel() const {
    return Blob(BlockCipherKeyInfoRecord(keyInfoData_).label);
}

void BlockCipherTokenKey::SetRawKey(const Blob& key) {
    constexpr auto kWhere = "BlockCipherTokenKey::SetRawKey";
    if (keyInfoData_.empty()) throw SmartcardException("no key info", kWhere);
    auto* cipher = dynamic_cast<BlockCipherToken*>(&GetBlockCipher());
    auto* store = dynamic_cast<ISecretKeyStore*>(&token_);
    if (!cipher || !store) throw SmartcardException("function not supported", kWhere);

    cipher->SetKeyInfo(BlockCipherKeyInfoRecord(keyInfoData_));
    VerifyPinValue();
    cipher->SetRawKey(key);
    store->AddSecretKey(tulnew<BlockCipherToken>(*cipher));
}

void BlockCipherTokenKey::Generate(IRNGAlg* generator) {
    const size_t size = BlockCipherKeyInfoRecord(keyInfoData_).keyLength;
    SetRawKey(generator ? generator->RandomBytes(size) : CreateKeyRNG()->RandomBytes(size));
}

IBlockCipher& BlockCipherTokenKey::GetBlockCipher() const {
    if (!CipherComponent().Peek()) CipherComponent().Set(tulnew<BlockCipherToken>(token_));
    return CipherComponent().Get();
}

}  // namespace tul
