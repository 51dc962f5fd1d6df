#pragma once

#include "lib/core/blob.h"

namespace tul {

/// The input side of an algorithm that works on blocks. A block is handed on as soon as it is complete, straight from
/// the caller's memory where possible, so less than one block is ever pending.
class BlockInAlg {
protected:
    explicit BlockInAlg(size_t blockSize) : buffer_(blockSize) {}
    BlockInAlg(const BlockInAlg&) = default;
    ~BlockInAlg() = default;

    virtual void writeBlock(const uint8_t* block) = 0;
    /// Consumes the pending bytes at the end of the input.
    virtual void writeLastBlock() = 0;

    void WriteBlocks(ByteView input);

    size_t BlockSize() const { return buffer_.size(); }
    ByteView Pending() const { return {buffer_.data(), pending_}; }
    /// The pending bytes with zeros up to a whole block, for the caller to finish. They stay pending.
    std::span<uint8_t> ZeroFilledBlock();
    void DiscardPending();

private:
    Blob buffer_;
    size_t pending_ = 0;
};

}  // namespace tul
