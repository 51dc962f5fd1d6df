#pragma once

#include <memory>
#include <stdexcept>

namespace sim {

template <auto Free>
struct OpenSslDeleter {
    void operator()(auto* object) const { Free(object); }
};

/// Owns an OpenSSL object: `Owned<BIGNUM, BN_free>`.
template <class T, auto Free>
using Owned = std::unique_ptr<T, OpenSslDeleter<Free>>;

/// For OpenSSL calls that no command, however wrong, can make fail.
inline void CheckOpenSsl(bool succeeded) {
    if (!succeeded) throw std::runtime_error("OpenSSL failed inside a simulated card");
}

}  // namespace sim
