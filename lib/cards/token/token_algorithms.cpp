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
      paddingName_(key_->GetTextParam(KeyParam::Padding)),
      padding_(PaddingReg::CreatePadding(paddingName_)) {}

Blob TokenDecAlg::finalizeImpl(const Blob& input) {
    Blob block = key_->DecryptData(input);
    if (!key_->NeedsUnpad()) return block;  // The message itself, which may begin with a zero.
    // These paddings expect the block as a number, which has no zero in front.
    const bool dropsZero = paddingName_ == "RSAES" || paddingName_ == "ISO9796";
    if (dropsZero && !block.empty() && block.front() == 0x00) block.erase(block.begin());
    padding_->Unpad(block);
    return block;
}

}  // namespace tul
