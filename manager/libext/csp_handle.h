#pragma once

#include <functional>
#include <utility>

#include "platform/crypto_api.h"

namespace tul {

/// A provider context, key or hash, given back to the provider when it goes. Zero holds nothing.
class CSPHandle {
public:
    using Release = std::function<void(platform::capi::Handle)>;

    CSPHandle() = default;
    CSPHandle(platform::capi::Handle handle, Release release) : handle_(handle), release_(std::move(release)) {}
    CSPHandle(CSPHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, 0)), release_(std::move(other.release_)) {}
    CSPHandle& operator=(CSPHandle&& other) noexcept {
        CSPHandle old(std::move(*this));
        handle_ = std::exchange(other.handle_, 0);
        release_ = std::move(other.release_);
        return *this;
    }
    ~CSPHandle() {
        if (handle_ && release_) release_(handle_);
    }

    platform::capi::Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

    /// Gives the handle back now.
    void reset() { CSPHandle released(std::move(*this)); }

    // Each kind is given back by its own call.
    static CSPHandle Context(const platform::capi::Calls& calls, platform::capi::Handle handle) {
        return {handle, [release = calls.CryptReleaseContext](platform::capi::Handle h) { release(h, 0); }};
    }
    static CSPHandle Key(const platform::capi::Calls& calls, platform::capi::Handle handle) {
        return {handle, calls.CryptDestroyKey};
    }
    static CSPHandle Hash(const platform::capi::Calls& calls, platform::capi::Handle handle) {
        return {handle, calls.CryptDestroyHash};
    }

private:
    platform::capi::Handle handle_ = 0;
    Release release_;
};

}  // namespace tul
