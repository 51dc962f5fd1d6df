#pragma once

#include "lib/core/parameters.h"
#include "lib/core/registry.h"

namespace tul {

/// Fills a message up to a block before it is enciphered, and takes the filling off again. Errors are PaddingException
/// and leave the data as they were.
class IPadding : public IParameters {
public:
    virtual std::unique_ptr<IPadding> Clone() const = 0;
    virtual void Import(const Blob& state) = 0;
    virtual Blob Export() const = 0;

    /// For a block cipher, `data` is the incomplete last block. For RSA it is the whole message, and `blockSize` is one
    /// less than the size of the modulus.
    virtual void Pad(Blob& data, size_t blockSize) = 0;
    /// Cuts a deciphered block to its message, and returns that message's size. A block of RSA is as long as the
    /// modulus, with the zeros in front that its number lacks.
    virtual size_t Unpad(Blob& data) const = 0;

    virtual Factory<IPadding> GetCreatePointer() const = 0;
};

struct PaddingReg : NameRegistry<IPadding> {
    static std::unique_ptr<IPadding> CreatePadding(std::string_view name) {
        return CreateByName(name, "PaddingReg::CreatePadding");
    }
};

}  // namespace tul
