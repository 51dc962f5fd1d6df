#pragma once

#include <atomic>

namespace platform {

/// The base of an operating-system service that tests can replace. `Interface` derives from it and declares
/// `static Interface& Native();`, which the backend defines. That object is never destroyed: a client may still call
/// the module from its own exit handlers.
template <class Interface>
class Service {
public:
    virtual ~Service() = default;

    /// The installed replacement, else the system's own service.
    static Interface& Get() {
        Interface* replacement = replacement_.load();
        return replacement ? *replacement : Interface::Native();
    }

private:
    template <class>
    friend class Replacement;

    static inline std::atomic<Interface*> replacement_{nullptr};
};

/// Makes `Interface::Get()` answer with another object until the end of the scope.
template <class Interface>
class Replacement {
public:
    explicit Replacement(Interface& service) : previous_(Service<Interface>::replacement_.exchange(&service)) {}
    ~Replacement() { Service<Interface>::replacement_.store(previous_); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

private:
    Interface* previous_;
};

}  // namespace platform
