/*
 * Takes a digest through its life cycle: Write counts and absorbs input, Finalize pads and closes,
 * and Reset opens it for another message.
 */
#include "lib/crypto/hash/hash_alg.h"

namespace tul {

void HashAlg::Write(ByteView input) {
    constexpr uint64_t kMaxMessageSize = UINT64_MAX / 8;
    if (final_) throw AlgorithmException("is final", "HashAlg::WriteImpl");
    // Subtracts from the limit because adding the sizes could wrap. The limit is in bytes, so
    // MessageBits cannot overflow.
    if (kMaxMessageSize - messageSize_ < input.size()) throw AlgorithmException("overflow", "HashAlg::WriteImpl");
    messageSize_ += input.size();
    WriteBlocks(input);
}

void HashAlg::Finalize() {
    if (final_) return;
    writeLastBlock();
    final_ = true;
}

void HashAlg::Reset() {
    ResetState();
    DiscardPending();
    RewindOutput();
    messageSize_ = 0;
    final_ = false;
}

void HashAlg::RequirePartialBlock(const char* className, const char* operation) const {
    if (Pending().size() >= BlockSize()) throw LogicalException("wrong data size", WhereText(className, operation));
}

}  // namespace tul
