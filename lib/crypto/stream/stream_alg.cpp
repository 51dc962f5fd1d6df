/*
 * Passes input through the cipher in chunks of at most kChunkSize, in order, since each chunk
 * advances the keystream.
 */
#include "lib/crypto/stream/stream_alg.h"

namespace tul {

void StreamAlg::Write(ByteView input) {
    if (status_ == AlgorithmStatus::Finalized) throw AlgorithmException("is final", "StreamAlg::Write");
    while (!input.empty()) {
        const size_t size = std::min(input.size(), kChunkSize);
        Produce(size, [&](uint8_t* out) { cipher_->Process(input.data(), out, size); });
        input = input.subspan(size);
    }
}

}  // namespace tul
