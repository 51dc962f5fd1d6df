#pragma once

#include <optional>

#include "sim/core/key.h"

/// The key entries of EF 4601, as StarCOS SPK 2.x keeps them and the Java cards that copy its key commands do too.
///
///     byte 0 the key number, 1 the high byte of the modulus size, 2 to 9 the entry's lengths and conditions, then one
///     component block: 06 (three pairs: the sizes that key generation fills in) or 08 (four pairs: an imported key
///     with its modulus and public exponent, least significant byte first), then two closing bytes.
///
/// Byte 0 of the file counts the entries, which follow from byte 1.
namespace sim::starcos {

inline constexpr uint16_t kKeyEntries = 0x4601;

Bytes Reversed(ByteView bytes);
Bytes WithoutLeadingZeros(Bytes number);
/// A number in a field of fixed size, least significant byte first.
Bytes LittleEndian(ByteView number, size_t size);

struct KeyEntry {
    /// From the key number to the first byte of the values.
    Bytes head;
    /// The public exponent that an entry of an imported key gives.
    std::optional<Bytes> exponent;

    /// In bytes.
    size_t ModulusSize() const;
};

/// Refuses with `sw::ReferenceNotFound` a key that has no entry, and an entry that the file does not hold whole.
KeyEntry FindKeyEntry(const Bytes& entries, uint8_t number);

/// The entry that an issuer writes for a key whose modulus has that many bytes (1024 bits unless said): with the key's
/// public part, or with zeros for a key yet to come.
Bytes IssuedKeyEntry(uint8_t number, const RsaKey* key, size_t modulusSize = 128);

}  // namespace sim::starcos
