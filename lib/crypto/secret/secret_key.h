#pragma once

#include "lib/core/key.h"
#include "lib/crypto/kdf/derivator.h"

namespace tul {

/// A key whose value is a string of bytes: of a block cipher, a stream cipher or a MAC.
///
/// Components belong to the key. A getter creates the default where none is set, and its result is valid until the
/// component is replaced; setting null brings back the default.
class ISecretKey : public IKey {
public:
    virtual void SetRawKey(const Blob& key) = 0;
    virtual Blob GetRawKey() const = 0;

    /// The size in bytes that Generate and Derive aim at. It says nothing about the present key bytes.
    virtual void SetKeySize(size_t size) = 0;
    virtual size_t GetKeySize() const = 0;

    /// "KDF1" by default.
    virtual void SetDerivator(std::unique_ptr<IDerivator> derivator) = 0;
    virtual void SetDerivator(std::string_view name) = 0;
    virtual IDerivator& GetDerivator() const = 0;
};

}  // namespace tul
