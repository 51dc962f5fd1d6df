#pragma once

/// The machine word under all multi-precision arithmetic. This is the only header of the library that knows how the
/// compiler spells a double-width number.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tul {

using Limb = std::uint64_t;
constexpr std::size_t kLimbBits = 64;
constexpr std::size_t kLimbBytes = 8;

constexpr std::size_t LimbsForBits(std::size_t bits) {
    return (bits + kLimbBits - 1) / kLimbBits;
}

/// Overwrites limbs with zeros in a way that the optimiser cannot drop.
inline void WipeLimbs(Limb* limbs, std::size_t count) {
    std::memset(limbs, 0, count * kLimbBytes);
    __asm__ __volatile__("" : : "r"(limbs) : "memory");
}

/// Wipes every block of limbs before it gives it back.
template <class T>
struct LimbAllocator {
    using value_type = T;

    LimbAllocator() = default;
    template <class U>
    LimbAllocator(const LimbAllocator<U>&) {}

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, std::size_t count) {
        WipeLimbs(block, count);
        std::allocator<T>().deallocate(block, count);
    }
    friend bool operator==(LimbAllocator, LimbAllocator) { return true; }
};

/// The limbs of a number, least significant first; never left behind in released memory.
using Limbs = std::vector<Limb, LimbAllocator<Limb>>;

namespace words {

__extension__ using DoubleLimb = unsigned __int128;

/// Returns the low limb of a + b + carry and leaves the high limb in `carry`.
constexpr Limb AddWithCarry(Limb a, Limb b, Limb& carry) {
    Limb sum = 0;
    const bool first = __builtin_add_overflow(a, b, &sum);
    const bool second = __builtin_add_overflow(sum, carry, &sum);
    carry = first | second;
    return sum;
}

/// Returns a - b - borrow modulo 2^64 and leaves the new borrow, 0 or 1, in `borrow`.
constexpr Limb SubtractWithBorrow(Limb a, Limb b, Limb& borrow) {
    Limb difference = 0;
    const bool first = __builtin_sub_overflow(a, b, &difference);
    const bool second = __builtin_sub_overflow(difference, borrow, &difference);
    borrow = first | second;
    return difference;
}

/// Returns the low limb of a * b + addend + carry and leaves the high limb in `carry`.
inline Limb MultiplyAdd(Limb a, Limb b, Limb addend, Limb& carry) {
    const DoubleLimb sum = DoubleLimb{a} * b + addend + carry;
    carry = static_cast<Limb>(sum >> kLimbBits);
    return static_cast<Limb>(sum);
}

/// Divides remainder * 2^64 + low, returns the quotient and updates `remainder`, which must be below the divisor.
inline Limb DivideStep(Limb& remainder, Limb low, Limb divisor) {
    const auto quotient = static_cast<Limb>((DoubleLimb{remainder} << kLimbBits | low) / divisor);
    remainder = low - quotient * divisor;
    return quotient;
}

/// Sums one column of a long multiplication, three limbs wide.
class Column {
public:
    void Add(Limb a) { AddWide(a); }
    void AddProduct(Limb a, Limb b) { AddWide(DoubleLimb{a} * b); }
    void Add(const Column& other) {
        AddWide(other.low_);
        high_ += other.high_;
    }

    Limb Lowest() const { return static_cast<Limb>(low_); }

    /// Returns the lowest limb and keeps the rest as the carry into the next column.
    Limb Shift() {
        const Limb lowest = Lowest();
        low_ = low_ >> kLimbBits | DoubleLimb{high_} << kLimbBits;
        high_ = 0;
        return lowest;
    }

private:
    void AddWide(DoubleLimb value) {
        low_ += value;
        high_ += low_ < value;
    }

    DoubleLimb low_ = 0;
    Limb high_ = 0;
};

}  // namespace words
}  // namespace tul
