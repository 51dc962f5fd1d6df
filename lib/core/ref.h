#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <utility>

#include "lib/core/allocation.h"

namespace tul {

/// The base of objects with several owners, on any threads. Make them with MakeRef and hold them through Ref.
class ReferenceCounter {
public:
    ReferenceCounter() = default;
    /// A copy is a new object, which only its creator holds.
    ReferenceCounter(const ReferenceCounter&) noexcept {}
    ReferenceCounter& operator=(const ReferenceCounter&) noexcept { return *this; }
    virtual ~ReferenceCounter() = default;

    void AddRef() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

    /// Deletes the object with its last reference.
    void Release() const noexcept {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    mutable std::atomic<int32_t> count_{1};
};

/// One reference to a ReferenceCounter, or none.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    /// Takes a further reference to an object that someone holds already.
    explicit Ref(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    requires std::convertible_to<U*, T*> Ref(Ref<U> other) : object_(std::exchange(other.object_, nullptr)) {}
    ~Ref() {
        if (object_) object_->Release();
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    /// Takes over the creator's reference to a new object.
    static Ref Adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Ref&) const = default;

private:
    template <class>
    friend class Ref;

    T* object_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>::Adopt(tulnew<T>(std::forward<Args>(args)...).release());
}

}  // namespace tul
