/*
 * Implements the paddings that fill the last block of a block cipher, and their removal. Pad
 * expects less than a full block and fills it to exactly blockSize; Unpad finds the filling from
 * the end and cuts it off. Both check before they change the data, except in NoPad, which just
 * empties it.
 */
#include "lib/crypto/padding/block_paddings.h"

namespace tul {
namespace {

constexpr uint8_t kOneBit = 0x80;

[[noreturn]] void ThrowPaddingError(const char* where) {
    throw PaddingException("padding error", where);
}

}  // namespace

void PKCS5Pad::Pad(Blob& data, size_t blockSize) {
    if (data.size() >= blockSize) ThrowPaddingError("PKCS5Pad::Pad");
    // The value is computed before resize runs: 5 bytes in a block of 8 gain three bytes of the
    // value 3, and an empty block becomes eight bytes of 8.
    data.resize(blockSize, static_cast<uint8_t>(blockSize - data.size()));
}

size_t PKCS5Pad::Unpad(Blob& data) const {
    const size_t count = data.empty() ? 0 : data.back();
    // Every byte is looked at, so that the time does not tell which one is wrong.
    bool wrong = (count == 0) | (count > data.size());
    size_t remaining = data.size();
    for (const uint8_t byte : data) {
        // `remaining` counts the bytes from this one to the end. With 8 bytes and a count of 3,
        // the comparison matters for the last three only.
        wrong |= (remaining <= count) & (byte != count);
        --remaining;
    }
    if (wrong) ThrowPaddingError("PKCS5Pad::Unpad");
    data.resize(data.size() - count);
    return data.size();
}

void OneAndZerosPad::Pad(Blob& data, size_t blockSize) {
    if (data.size() >= blockSize) ThrowPaddingError("OneAndZerosPad::pad");
    data.push_back(kOneBit);
    data.resize(blockSize);
}

size_t OneAndZerosPad::Unpad(Blob& data) const {
    size_t end = data.size();
    while (end > 0 && data[end - 1] == 0) --end;
    // The last 80 is the marker, so a message may itself end in 80 or zeros: 61 80 80 00 gives
    // back 61 80.
    if (end == 0 || data[end - 1] != kOneBit) ThrowPaddingError("OneAndZerosPad::unpad");
    data.resize(end - 1);
    return data.size();
}

void NoPad::Pad(Blob& data, size_t) {
    data.clear();
}

size_t NoPad::Unpad(Blob& data) const {
    data.clear();
    return 0;
}

}  // namespace tul
