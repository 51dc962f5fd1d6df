#include "lib/cards/token/token_algorithms.h"

namespace tul {

TokenSignAlg::TokenSignAlg(std::unique_ptr<TokenKey> key)
    : key_(std::move(key)), encoder_(EMSAReg::CreateEMSAAlg(key_->GetTextParam(KeyParam::Encoding))) {
    encoder_->Reset(key_->GetParam(KeyParam::EncodedLength));
    encoder_->SetParam(KeyParam::Hash, key_->GetTextParam(KeyParam::Hash));
}

void TokenSignAlg::Finalize() {
    encoder_->Finalize();
    SetOutput(key_->SignData(*encoder_));
}

TokenDecAlg::TokenDecAlg(std::unique_ptr<TokenKey> key)
    : PKCiphAlg(key->GetParam(KeyParam::KeySize) / 8),
      key_(std::move(key)),
      modulusLength_(static_cast<size_t>(key_->GetParam(KeyParam::KeySize) / 8)),
      padding_(PaddingReg::CreatePadding(key_->GetTextParam(KeyParam::Padding))) {}

Blob TokenDecAlg::finalizeImpl(const Blob& input) {
    Blob block = key_->DecryptData(input);
    if (!key_->NeedsUnpad()) return block;  // The message itself, which may begin with a zero.
    // The paddings take the block at the length of the modulus, and a card may give its number without the zeros in
    // front. A longer block goes to the padding as it is.
    if (block.size() < modulusLength_) block.insert(block.begin(), modulusLength_ - block.size(), 0x00);
    padding_->Unpad(block);
    return block;
}

}  // namespace tul
