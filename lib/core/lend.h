#pragma once

#include <utility>

namespace tul {

/// Gives a variable another value while it lives, and then its own again.
template <class T>
class Lend {
public:
    Lend(T& variable, T value) : variable_(variable), own_(std::exchange(variable, std::move(value))) {}
    ~Lend() { variable_ = std::move(own_); }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

private:
    T& variable_;
    T own_;
};

}  // namespace tul
