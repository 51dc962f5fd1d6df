/*
 * Computes HMAC with a single hash object that first digests the masked key and the message, then
 * the key under the other mask and the inner digest.
 */
#include "lib/crypto/mac/hash_mac.h"

namespace tul {
namespace {

constexpr uint8_t kInnerMask = 0x36;
constexpr uint8_t kOuterMask = 0x5C;

}  // namespace

HashMAC::HashMAC(std::unique_ptr<IHashAlg> hash, Blob key) : hash_(std::move(hash)), key_(std::move(key)) {
    if (!hash_) throw LogicalException("invalid hash alg", "HashMAC::HashMAC");
    hash_->Reset();
    // With a 64-byte block, a 65-byte key is replaced by its digest, while a 64-byte key is used
    // as it is.
    if (key_.size() > hash_->GetBlockSize()) key_ = hash_->Clone()->Process(key_);
    key_.resize(hash_->GetBlockSize());
    Start(kInnerMask);
}

void HashMAC::Finalize() {
    if (GetStatus() == AlgorithmStatus::Finalized) return;
    // Taken out before Start resets the hash, which would discard it.
    const Blob inner = hash_->Process({});
    Start(kOuterMask);
    hash_->Write(inner);
    hash_->Finalize();
}

void HashMAC::Start(uint8_t mask) {
    Blob masked = key_;
    for (uint8_t& byte : masked) byte ^= mask;
    hash_->Reset();
    hash_->Write(masked);
}

}  // namespace tul
