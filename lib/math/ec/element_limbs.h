#pragma once

#include <algorithm>
#include <span>

#include "lib/math/ec/ecp_group.h"
#include "lib/math/words/limb.h"

namespace tul {

/// The limbs of a field element. They are held in place, so the temporaries of the curve formulas never allocate; only
/// those in use are copied, and wiped.
class ElementLimbs {
public:
    static constexpr std::size_t kCapacity = LimbsForBits(kMaxFieldBits);

    /// The limbs are left for the caller to fill.
    explicit ElementLimbs(std::size_t size) : size_(size) {}
    ElementLimbs(const ElementLimbs& other) : size_(other.size_) { std::copy_n(other.limbs_, size_, limbs_); }
    ~ElementLimbs() { WipeLimbs(limbs_, size_); }

    ElementLimbs& operator=(const ElementLimbs& other) {
        if (this == &other) return *this;
        if (other.size_ < size_) WipeLimbs(limbs_, size_);
        size_ = other.size_;
        std::copy_n(other.limbs_, size_, limbs_);
        return *this;
    }

    std::size_t size() const { return size_; }
    Limb* data() { return limbs_; }
    const Limb* data() const { return limbs_; }
    Limb* begin() { return limbs_; }
    Limb* end() { return limbs_ + size_; }
    const Limb* begin() const { return limbs_; }
    const Limb* end() const { return limbs_ + size_; }
    Limb& operator[](std::size_t index) { return limbs_[index]; }
    Limb operator[](std::size_t index) const { return limbs_[index]; }

    bool IsZero() const {
        return std::all_of(begin(), end(), [](Limb limb) { return limb == 0; });
    }
    bool Equals(std::span<const Limb> other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    std::size_t size_;
    Limb limbs_[kCapacity];
};

}  // namespace tul
