/*
 * Cuts input of any length into blocks, completing a pending one first and keeping the remainder
 * in the buffer.
 */
#include "lib/crypto/block_in_alg.h"

#include <algorithm>

namespace tul {

void BlockInAlg::WriteBlocks(ByteView input) {
    const size_t size = BlockSize();
    if (pending_ > 0 && input.size() >= size - pending_) {
        std::copy_n(input.begin(), size - pending_, buffer_.begin() + pending_);
        writeBlock(buffer_.data());
        input = input.subspan(size - pending_);
        pending_ = 0;
    }
    for (; input.size() >= size; input = input.subspan(size)) writeBlock(input.data());
    // Also reached when the input could not complete the pending block: with blocks of 16, 10
    // pending bytes and 3 new ones make 13.
    std::copy(input.begin(), input.end(), buffer_.begin() + pending_);
    pending_ += input.size();
}

std::span<uint8_t> BlockInAlg::ZeroFilledBlock() {
    std::fill(buffer_.begin() + pending_, buffer_.end(), 0);
    return buffer_;
}

void BlockInAlg::DiscardPending() {
    Wipe(buffer_.data(), buffer_.size());
    pending_ = 0;
}

}  // namespace tul
