/*
 * Manages the storage of a byte array that zeroes its content before giving it up. Insertions make
 * room through OpenGap, which grows the storage with reserve; the replaced storage ends in a
 * temporary Blob whose destructor wipes it. Shrinking wipes the tail at once. The destructor
 * therefore needs to wipe only size_ bytes, and any new method must leave no content between size_
 * and capacity_.
 */
#include "lib/core/blob.h"

#include <cstring>
#include <functional>
#include <new>

#include "lib/core/exceptions.h"

namespace tul {

void Wipe(void* memory, size_t size) noexcept {
    // The compiler cannot know what a volatile pointer calls, so it cannot drop the call as a dead store.
    static void* (*const volatile fill)(void*, int, size_t) = std::memset;
    // An empty Blob has a null pointer, which must not reach memset.
    if (size > 0) fill(memory, 0, size);
}

bool ConstantTimeEqual(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    volatile uint8_t difference = 0;
    // Collects the differences of all bytes instead of stopping at the first. Only the lengths are
    // compared openly.
    for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

uint8_t* BlobAllocator::allocate(size_t size) {
    void* storage = size <= PTRDIFF_MAX ? ::operator new(size, std::nothrow) : nullptr;
    if (!storage) throw BadAllocException();
    return static_cast<uint8_t*>(storage);
}

void BlobAllocator::deallocate(uint8_t* storage, size_t) noexcept {
    ::operator delete(storage);
}

Blob::~Blob() {
    Wipe(data_, size_);
    BlobAllocator::deallocate(data_, capacity_);
}

Blob& Blob::operator=(const Blob& other) {
    if (this != &other) assign(other);
    return *this;
}

Blob& Blob::operator=(Blob&& other) noexcept {
    // Going through a local keeps the content on self-move, and wipes the old content when the
    // local is destroyed.
    Blob taken(std::move(other));
    swap(taken);
    return *this;
}

void Blob::outofrange() {
    throw OutOfRangeException("invalid Blob subscript", "Blob::outofrange");
}

Blob Blob::slice(size_t offset, size_t count) const {
    // Subtracting cannot overflow, as offset + count could.
    if (offset > size_ || count > size_ - offset) outofrange();
    return Blob(ByteView(*this).subspan(offset, count));
}

Blob::iterator Blob::OpenGap(const_iterator position, size_t count) {
    // Kept as an offset, because reserve below invalidates the position.
    const auto offset = static_cast<size_t>(position - data_);
    if (offset > size_) outofrange();
    if (count > capacity_ - size_) {
        if (count > SIZE_MAX - size_) throw BadAllocException();
        // At least doubles the size, so that repeated push_back rarely copies: 100 bytes plus 1
        // reserve 200, plus 300 reserve 400.
        reserve(size_ + std::max(size_, count));
    }
    // Copied from the back, since the ranges may overlap. The gap still holds old bytes, which the
    // caller must overwrite in full.
    std::copy_backward(data_ + offset, end(), end() + count);
    size_ += count;
    return data_ + offset;
}

Blob::iterator Blob::insert(const_iterator position, ByteView bytes) {
    constexpr std::less<const uint8_t*> before;
    // std::less orders pointers even into different arrays, where a plain < gives no reliable
    // answer.
    const bool isOwnContent = !before(bytes.data(), begin()) && before(bytes.data(), end());
    // OpenGap may shift or release these bytes, so they are copied first.
    if (isOwnContent) return insert(position, Blob(bytes));

    const iterator gap = OpenGap(position, bytes.size());
    std::copy(bytes.begin(), bytes.end(), gap);
    return gap;
}

Blob::iterator Blob::insert(const_iterator position, size_t count, uint8_t value) {
    const iterator gap = OpenGap(position, count);
    std::fill_n(gap, count, value);
    return gap;
}

void Blob::assign(ByteView bytes) {
    if (bytes.size() > capacity_) {
        *this = Blob(bytes);
        return;
    }
    if (!bytes.empty()) std::memmove(data_, bytes.data(), bytes.size());
    // Only after the move, because the source may lie in the tail that is wiped.
    if (bytes.size() < size_) Wipe(data_ + bytes.size(), size_ - bytes.size());
    size_ = bytes.size();
}

Blob::iterator Blob::erase(const_iterator first, const_iterator last) {
    const auto from = static_cast<size_t>(first - data_);
    const auto to = static_cast<size_t>(last - data_);
    if (from > to || to > size_) outofrange();
    std::copy(data_ + to, end(), data_ + from);
    // Wipes what the shift left behind: erasing bytes 1 and 2 of five moves 3 and 4 down, then
    // clears the last two places.
    resize(size_ - (to - from));
    return data_ + from;
}

void Blob::resize(size_t size, uint8_t value) {
    if (size > size_) {
        insert(end(), size - size_, value);
        return;
    }
    Wipe(data_ + size, size_ - size);
    size_ = size;
}

void Blob::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    Blob larger;
    // If this throws, the Blob is still unchanged.
    larger.data_ = BlobAllocator::allocate(capacity);
    larger.capacity_ = capacity;
    larger.size_ = size_;
    std::copy(begin(), end(), larger.data_);
    // The old storage passes to the local, whose destructor wipes and frees it.
    swap(larger);
}

void Blob::swap(Blob& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

}  // namespace tul
