#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

namespace tul {

/// Bytes that someone else owns. A Blob converts to it.
using ByteView = std::span<const uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Overwrites memory with zeros, also where nothing reads it afterwards.
void Wipe(void* memory, size_t size) noexcept;

/// Compares in a time that does not depend on where the bytes differ: for MACs, PINs and the like.
bool ConstantTimeEqual(ByteView a, ByteView b) noexcept;

/// The storage of Blobs. It does not wipe; running out of memory is a BadAllocException.
struct BlobAllocator {
    static uint8_t* allocate(size_t size);
    static void deallocate(uint8_t* storage, size_t size) noexcept;
};

/// The byte string of the whole system: a growable array that leaves no secret behind. Every byte is zeroed when it
/// leaves the content, and before its storage is released. Indexing is checked. A failed allocation changes nothing.
class Blob {
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    Blob() = default;
    explicit Blob(size_t size, uint8_t value = 0) { resize(size, value); }
    explicit Blob(ByteView bytes) { append(bytes); }
    /// The bytes of the text, without a terminator. For hexadecimal text there is hex2blob.
    explicit Blob(std::string_view text) : Blob(AsBytes(text)) {}
    Blob(std::initializer_list<uint8_t> bytes) : Blob(ByteView(bytes.begin(), bytes.size())) {}
    template <std::contiguous_iterator It>
    Blob(It first, It last) : Blob(Between(first, last)) {}

    Blob(const Blob& other) : Blob(ByteView(other)) {}
    Blob(Blob&& other) noexcept { swap(other); }
    Blob& operator=(const Blob& other);
    Blob& operator=(Blob&& other) noexcept;
    ~Blob();

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }

    // These throw OutOfRangeException outside the content.
    uint8_t& operator[](size_t index) { return data_[Checked(index)]; }
    const uint8_t& operator[](size_t index) const { return data_[Checked(index)]; }
    uint8_t& front() { return (*this)[0]; }
    uint8_t front() const { return (*this)[0]; }
    uint8_t& back() { return (*this)[size_ - 1]; }
    uint8_t back() const { return (*this)[size_ - 1]; }
    Blob slice(size_t offset, size_t count) const;
    Blob slice(size_t offset) const { return slice(offset, size_ - offset); }
    void pop_back() { resize(Checked(size_ - 1)); }
    [[noreturn]] static void outofrange();

    // The inserted or assigned bytes may be part of this Blob.
    iterator insert(const_iterator position, ByteView bytes);
    iterator insert(const_iterator position, size_t count, uint8_t value);
    iterator insert(const_iterator position, uint8_t value) { return insert(position, 1, value); }
    template <std::contiguous_iterator It>
    iterator insert(const_iterator position, It first, It last) {
        return insert(position, Between(first, last));
    }
    void assign(ByteView bytes);
    template <std::contiguous_iterator It>
    void assign(It first, It last) {
        assign(Between(first, last));
    }
    void append(ByteView bytes) { insert(end(), bytes); }
    void push_back(uint8_t value) { insert(end(), value); }
    Blob& operator+=(const Blob& other) {
        append(other);
        return *this;
    }

    // Shrinking keeps the storage.
    iterator erase(const_iterator first, const_iterator last);
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    void clear() { resize(0); }
    void resize(size_t size, uint8_t value = 0);
    void reserve(size_t capacity);
    void swap(Blob& other) noexcept;

    friend bool operator==(const Blob& a, const Blob& b) { return AsText(a) == AsText(b); }
    friend std::strong_ordering operator<=>(const Blob& a, const Blob& b) { return AsText(a) <=> AsText(b); }
    friend Blob operator+(Blob a, const Blob& b) { return std::move(a += b); }

private:
    template <class It>
    static ByteView Between(It first, It last) {
        static_assert(sizeof(*first) == 1);
        return {reinterpret_cast<const uint8_t*>(std::to_address(first)), static_cast<size_t>(last - first)};
    }

    size_t Checked(size_t index) const {
        if (index >= size_) outofrange();
        return index;
    }

    /// Makes room for `count` bytes before `position` and returns where they go.
    iterator OpenGap(const_iterator position, size_t count);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tul
