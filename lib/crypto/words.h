#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

/// Machine words as hashes and ciphers see them.
namespace tul {

/// Calls `step(i)` for each i below `kCount`. The index is a compile-time constant, so the calls become
/// straight-line code in which look-ups by it cost nothing.
template <size_t kCount, class Step>
[[gnu::always_inline]] constexpr void Unrolled(Step&& step) {
    [&]<size_t... kIndex>(std::index_sequence<kIndex...>) {
        (step(std::integral_constant<size_t, kIndex>{}), ...);
    }
    (std::make_index_sequence<kCount>{});
}

/// Byte `index` of `word`, counted from the least significant.
template <std::unsigned_integral Word>
constexpr uint8_t ByteOf(Word word, size_t index) {
    return static_cast<uint8_t>(word >> (8 * index));
}

/// Converts between the processor's byte order and `kOrder`, in either direction.
template <std::endian kOrder, std::unsigned_integral Word>
constexpr Word InOrder(Word word) {
    if constexpr (kOrder == std::endian::native) {
        return word;
    } else {
        return [word]<size_t... kByte>(std::index_sequence<kByte...>) {
            return static_cast<Word>(((Word{ByteOf(word, kByte)} << (8 * (sizeof(Word) - 1 - kByte))) | ...));
        }
        (std::make_index_sequence<sizeof(Word)>{});
    }
}

template <std::endian kOrder, std::unsigned_integral Word = uint32_t>
Word LoadWord(const uint8_t* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return InOrder<kOrder>(word);
}

template <std::endian kOrder, std::unsigned_integral Word>
void StoreWord(Word word, uint8_t* bytes) {
    word = InOrder<kOrder>(word);
    std::memcpy(bytes, &word, sizeof word);
}

template <std::endian kOrder, size_t kCount, std::unsigned_integral Word = uint32_t>
std::array<Word, kCount> LoadWords(const uint8_t* bytes) {
    std::array<Word, kCount> words;
    for (size_t i = 0; i < kCount; ++i) words[i] = LoadWord<kOrder, Word>(bytes + i * sizeof(Word));
    return words;
}

template <std::endian kOrder, std::unsigned_integral Word, size_t kCount>
void StoreWords(const std::array<Word, kCount>& words, uint8_t* bytes) {
    for (size_t i = 0; i < kCount; ++i) StoreWord<kOrder>(words[i], bytes + i * sizeof(Word));
}

/// `out = a ^ b` over one cipher block; `out` may be `a` or `b`.
inline void XorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t size) {
    // A block that is stored in one piece reaches the cipher's next load without a detour through the cache.
    const auto inOnePiece = [&]<size_t kWords>(std::array<uint64_t, kWords> x) {
        std::array<uint64_t, kWords> y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        for (size_t i = 0; i < kWords; ++i) x[i] ^= y[i];
        std::memcpy(out, &x, sizeof x);
    };
    if (size == 16) return inOnePiece(std::array<uint64_t, 2>{});
    if (size == 8) return inOnePiece(std::array<uint64_t, 1>{});
    for (size_t i = 0; i < size; ++i) out[i] = a[i] ^ b[i];
}

/// Copies one cipher block, for the usual sizes without a call.
inline void CopyBlock(uint8_t* out, const uint8_t* in, size_t size) {
    if (size == 16) {
        std::memcpy(out, in, 16);
    } else if (size == 8) {
        std::memcpy(out, in, 8);
    } else {
        std::memcpy(out, in, size);
    }
}

}  // namespace tul
