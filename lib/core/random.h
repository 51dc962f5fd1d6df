#pragma once

#include "lib/core/algorithm.h"
#include "lib/core/allocation.h"
#include "lib/core/parameters.h"

namespace tul {

/// A random generator. Read gives as many bytes as asked for; Write mixes bytes into the state.
class IRNGAlg : public IAlgorithm, public IParameters {
public:
    virtual std::unique_ptr<IRNGAlg> Clone() const = 0;
    virtual void Import(const Blob& state) = 0;
    virtual Blob Export() const = 0;
    virtual Factory<IRNGAlg> GetCreatePointer() const = 0;

    Blob RandomBytes(size_t count) {
        Blob bytes(count);
        Read(bytes.data(), count);
        return bytes;
    }
};

// The two slots are filled at start-up. Each makes handles on one generator that the whole process shares.

/// For key material, and the default wherever no generator is given.
extern Factory<IRNGAlg> KeyRNGFactory;
/// For what algorithms draw: nonces, padding, salts, primality witnesses and serial numbers.
extern Factory<IRNGAlg> AlgorithmRNGFactory;

/// A handle from the slot. Throws NoSuchAlgorithmException before start-up.
std::unique_ptr<IRNGAlg> CreateKeyRNG();
std::unique_ptr<IRNGAlg> CreateAlgorithmRNG();

}  // namespace tul
