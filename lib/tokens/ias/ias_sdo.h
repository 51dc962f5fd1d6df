#pragma once

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/core/key.h"

/// The security data objects in which IAS-ECC cards keep PINs and keys, as the data of GET DATA and PUT DATA.
namespace tul::ias {

enum class SdoClass : uint8_t { Pin = 0x81, PrivateKey = 0x90, PublicKey = 0xA0 };

inline constexpr uint8_t kLastKeyNumber = 0x0F;

/// The number of the two objects of the key with this reference.
constexpr uint8_t KeyNumberOf(uint8_t keyReference) {
    return keyReference & kLastKeyNumber;
}

struct Sdo {
    SdoClass sdoClass;
    uint8_t number;

    /// Its tag of three bytes.
    Blob Tag() const;
    /// The template that gives it this content.
    Blob With(const Blob& content) const;
    /// The lists that ask for its header, and for its public key.
    Blob HeaderQuery() const;
    Blob PublicKeyQuery() const;

    // For the object of a key of `size` bytes, whose every use and change takes `condition`.

    Blob ShortHeader(uint16_t size, uint8_t condition) const;
    /// With the rule for the contactless interface too.
    Blob FullHeader(uint16_t size, uint8_t condition) const;
    /// This object's half of the key.
    Blob KeyContent(const RSAKeyParts& key) const;
    /// The content of a key that is yet to be generated.
    Blob GenerationPreset() const;

    /// From the answer to PublicKeyQuery. Null if that is about something else; throws if it is malformed.
    std::unique_ptr<IKey> DecodePublicKey(const Blob& answer) const;
};

}  // namespace tul::ias
