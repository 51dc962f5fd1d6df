/*
 * Returns the written bytes as the digest; a shortening read into a Blob also shortens what later
 * reads and sizes report.
 */
#include "lib/crypto/emsa/dummy_hash.h"

namespace tul {

size_t DummyHash::Read(uint8_t* out, size_t count) {
    count = std::min(count, data_.size());
    std::copy_n(data_.begin(), count, out);
    return count;
}

size_t DummyHash::Read(Blob& out, size_t count) {
    if (count > 0 && count < data_.size()) data_.resize(count);
    out = data_;
    return out.size();
}

}  // namespace tul
