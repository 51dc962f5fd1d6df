#pragma once

#include "lib/core/blob.h"

namespace tul {

/// Reads bytes from outside, such as a card's answer, from the front. It throws instead of passing their end.
class ByteReader {
public:
    /// Throws the error that a caller wants for data that are too short.
    using ThrowAtEnd = void (*)();

    /// The bytes must outlive the reader. By default the error is that of indexing a Blob.
    explicit ByteReader(ByteView bytes, ThrowAtEnd throwAtEnd = &Blob::outofrange)
        : rest_(bytes), throwAtEnd_(throwAtEnd) {}
    explicit ByteReader(Blob&&, ThrowAtEnd = nullptr) = delete;

    size_t Remaining() const { return rest_.size(); }
    bool AtEnd() const { return rest_.empty(); }

    /// The next byte, or the one `ahead` bytes after it, without consuming anything.
    uint8_t Peek(size_t ahead = 0) const {
        if (ahead >= rest_.size()) Fail();
        return rest_[ahead];
    }

    // Numbers are big-endian.
    uint8_t U8() { return View(1)[0]; }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    /// A number of up to eight bytes.
    uint64_t Number(size_t size) {
        uint64_t number = 0;
        for (const uint8_t byte : View(size)) number = number << 8 | byte;
        return number;
    }

    /// The next bytes where they lie.
    ByteView View(size_t count) {
        if (count > rest_.size()) Fail();
        const ByteView bytes = rest_.first(count);
        rest_ = rest_.subspan(count);
        return bytes;
    }
    Blob Take(size_t count) { return Blob(View(count)); }
    Blob TakeRest() { return Take(Remaining()); }
    void Skip(size_t count) { View(count); }

private:
    [[noreturn]] void Fail() const {
        throwAtEnd_();
        Blob::outofrange();
    }

    ByteView rest_;
    ThrowAtEnd throwAtEnd_;
};

}  // namespace tul
