#pragma once

#include <array>
#include <type_traits>

#include "lib/core/blob.h"

namespace tul {

/// An array that is overwritten with zeros when it ends: for key schedules and chaining values.
template <class T, size_t kSize>
struct SecretArray : std::array<T, kSize> {
    static_assert(std::is_trivially_copyable_v<T>);

    ~SecretArray() { Wipe(this->data(), sizeof(T) * kSize); }
};

}  // namespace tul
