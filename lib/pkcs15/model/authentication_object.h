#pragma once

#include <memory>

#include "lib/pkcs15/model/object.h"

namespace tul {

/// What is particular to one type of authentication object.
struct PKCS15TypeAttributes {
    virtual ~PKCS15TypeAttributes() = default;
    virtual void Import(const Blob& der) = 0;
    virtual Blob Export() const = 0;
};

struct PKCS15PinAttributes : PKCS15TypeAttributes {
    Blob pinFlags;
    Blob pinType;
    // The three lengths are told apart only by their position.
    Blob minLength;
    Blob storedLength;
    Blob maxLength;
    Blob pinReference;
    Blob padChar;
    Blob lastPinChange;
    PKCS15Path path;

    void Import(const Blob& der) override;
    Blob Export() const override;
};

/// Either an authentication key (derivedKey and authKeyId) or a certificate holder's authorisation (cha).
struct PKCS15ExternalAuthObjectAttributes : PKCS15TypeAttributes {
    Blob derivedKey;
    Blob authKeyId;
    Blob cha;

    void Import(const Blob& der) override;
    Blob Export() const override;
};

struct PKCS15AuthenticationObject : PKCS15CommonObjectAttributes {
    /// The tag of the alternative.
    enum class Type : uint8_t { PIN = 0x30, Biometric = 0xA0, AuthenticationKey = 0xA1, External = 0xA2 };

    Type authType = Type::PIN;
    Blob authObjectId;                                     ///< What other objects name in their authId.
    std::unique_ptr<PKCS15TypeAttributes> typeAttributes;  ///< Null for Type::Biometric.

    /// Throws for an unknown type, a fault in the common object attributes, and an object that ends after them.
    void Import(const Blob& der) override;
    Blob Export() const override;

    /// Null for an object that is not a PIN.
    PKCS15PinAttributes* GetPinAttributes() const { return dynamic_cast<PKCS15PinAttributes*>(typeAttributes.get()); }
};

}  // namespace tul
