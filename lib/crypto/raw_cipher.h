#pragma once

#include <algorithm>

#include "lib/core/allocation.h"
#include "lib/core/blob.h"
#include "lib/crypto/where_text.h"

namespace tul {

/// What block and stream ciphers have in common: a key. `Self` is the refining interface; all sizes are bytes.
template <class Self>
class IRawCipher {
public:
    virtual ~IRawCipher() = default;

    /// A cipher of the same class with the same key; a keystream starts again.
    virtual std::unique_ptr<Self> Clone() const = 0;
    /// In software ciphers the same as SetRawKey and GetRawKey.
    virtual void Import(const Blob& key) = 0;
    virtual Blob Export() const = 0;

    /// An empty key is ignored. A size that GetKeySize would change throws InvalidKeyException and changes nothing.
    virtual void SetRawKey(const Blob& key) = 0;
    /// Empty while there is no key.
    virtual Blob GetRawKey() const = 0;

    /// The accepted size nearest to `requested`; for 0, the size of the present key.
    virtual size_t GetKeySize(size_t requested) const = 0;
    virtual size_t GetMinKeySize() const = 0;
    virtual size_t GetMaxKeySize() const = 0;
    /// The next accepted size above `size`, or the largest.
    virtual size_t GetNextKeySize(size_t size) const = 0;

    virtual Factory<Self> GetCreatePointer() const = 0;
};

/// The accepted key sizes: the multiples of `step` from `min` to `max`.
struct KeySizeRule {
    size_t min;
    size_t max;
    size_t step;

    /// A tie goes up.
    constexpr size_t Nearest(size_t size) const { return (std::clamp(size, min, max) + step / 2) / step * step; }
    constexpr size_t Next(size_t size) const { return size >= max ? max : std::max(min, (size / step + 1) * step); }
};

template <class Interface>
struct CipherDescription {
    const char* className;
    Factory<Interface> create;
    KeySizeRule keySizes;
};

/// Keeps and checks the key of a cipher that runs in software.
template <class Interface>
class SoftwareCipher : public Interface {
public:
    std::unique_ptr<Interface> Clone() const override {
        auto clone = description_.create();
        clone->SetRawKey(key_);
        return clone;
    }

    void Import(const Blob& key) final { SetRawKey(key); }
    Blob Export() const final { return key_; }

    void SetRawKey(const Blob& key) final {
        if (key.empty()) return;
        if (GetKeySize(key.size()) != key.size()) Fail("bad key size", "SetRawKey");
        key_ = key;
        ExpandKey(key_);
    }
    Blob GetRawKey() const final { return key_; }

    size_t GetKeySize(size_t requested) const final {
        return requested == 0 ? key_.size() : description_.keySizes.Nearest(requested);
    }
    size_t GetMinKeySize() const final { return description_.keySizes.min; }
    size_t GetMaxKeySize() const final { return description_.keySizes.max; }
    size_t GetNextKeySize(size_t size) const override { return description_.keySizes.Next(size); }

    Factory<Interface> GetCreatePointer() const final { return description_.create; }

protected:
    explicit SoftwareCipher(const CipherDescription<Interface>& description) : description_(description) {}

    /// Builds the schedule for a key of an accepted size.
    virtual void ExpandKey(const Blob& key) = 0;

    /// A cipher without a key would give output that looks enciphered and that anyone can read.
    void RequireKey(const char* operation) const {
        if (key_.empty()) Fail("no key", operation);
    }

private:
    [[noreturn]] void Fail(const char* what, const char* operation) const {
        throw InvalidKeyException(what, WhereText(description_.className, operation));
    }

    CipherDescription<Interface> description_;
    Blob key_;
};

}  // namespace tul
