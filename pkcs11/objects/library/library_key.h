#pragma once

#include <optional>

#include "lib/core/key.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// The side of a key object that holds the library's key.
class TullibraryKey {
public:
    virtual ~TullibraryKey() = default;

    /// Owned by the object. Null if the token has no key for it; then it is looked for again on the next call.
    tul::IKey* getKey();
    /// A copy for one operation, after authorizeUse and with the PIN that it gave. The object's own key never holds a
    /// PIN, so none is left behind by a logout.
    std::unique_ptr<tul::IKey> getKeyForUse();

protected:
    explicit TullibraryKey(std::unique_ptr<tul::IKey> key) : key_(std::move(key)) {}

    /// For an object that was made without its key.
    virtual std::unique_ptr<tul::IKey> bindKey() = 0;
    /// Throws unless the key may be used now. For a key on a card it gives the PIN to present if the card asks again.
    virtual std::optional<Blob> authorizeUse() { return std::nullopt; }

    /// getKey, or CKR_KEY_NEEDED.
    tul::IKey& requireKey();
    /// The type of the library's key; CKK_VENDOR_DEFINED for one without a key, or of a type that PKCS#11 does not
    /// name, such as a card's key whose public half is not known.
    CK_KEY_TYPE getLibraryKeyType();

    // An object without a key reads as empty. Numbers are unsigned and big-endian.
    Blob getParameter(tul::KeyParam id);
    Blob getNumber(tul::KeyParam id);
    void setNumber(tul::KeyParam id, const Blob& number);

private:
    std::unique_ptr<tul::IKey> key_;
};

// Between PKCS#11's unsigned numbers and the library's two's complement.
Blob stripLeadingZero(Blob number);
Blob withLeadingZero(Blob number);

}  // namespace PKCS11
