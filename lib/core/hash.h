#pragma once

#include "lib/core/algorithm.h"
#include "lib/core/parameters.h"
#include "lib/core/registry.h"

namespace tul {

/// A message digest.
class IHashAlg : public IAlgorithm, public IParameters {
public:
    /// A copy in the same state, also in the middle of a message.
    virtual std::unique_ptr<IHashAlg> Clone() const = 0;
    virtual void Import(const Blob& state) = 0;
    virtual Blob Export() const = 0;
    virtual size_t GetBlockSize() const = 0;
    virtual size_t GetDigestSize() const = 0;
    /// Begins a new message.
    virtual void Reset() = 0;
    virtual Factory<IHashAlg> GetCreatePointer() const = 0;
};

struct HashReg : NameRegistry<IHashAlg> {
    static std::unique_ptr<IHashAlg> CreateHashAlg(std::string_view name) {
        return CreateByName(name, "HashReg::CreateHashAlg");
    }
};

/// The digest of the bytes under the hash of that name.
inline Blob Digest(std::string_view hashName, ByteView bytes) {
    return Algorithm(hashName).Process(bytes);
}

}  // namespace tul
