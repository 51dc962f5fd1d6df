#pragma once

#include <string>

#include "lib/core/blob.h"

namespace tul {

/// Identifier octets, with class and constructed bit.
namespace tag {
inline constexpr uint8_t Boolean = 0x01;
inline constexpr uint8_t Integer = 0x02;
inline constexpr uint8_t BitString = 0x03;
inline constexpr uint8_t OctetString = 0x04;
inline constexpr uint8_t Null = 0x05;
inline constexpr uint8_t Oid = 0x06;
inline constexpr uint8_t Enumerated = 0x0A;
inline constexpr uint8_t Utf8String = 0x0C;
inline constexpr uint8_t NumericString = 0x12;
inline constexpr uint8_t PrintableString = 0x13;
inline constexpr uint8_t T61String = 0x14;
inline constexpr uint8_t IA5String = 0x16;
inline constexpr uint8_t UtcTime = 0x17;
inline constexpr uint8_t GeneralizedTime = 0x18;
inline constexpr uint8_t VisibleString = 0x1A;
inline constexpr uint8_t UniversalString = 0x1C;
inline constexpr uint8_t BmpString = 0x1E;
inline constexpr uint8_t Sequence = 0x30;
inline constexpr uint8_t Set = 0x31;

inline constexpr uint8_t ConstructedBit = 0x20;
/// The bits of the tag number. All of them set say that the number follows in further octets.
inline constexpr uint8_t NumberBits = 0x1F;

/// [number], primitive.
constexpr uint8_t Context(uint8_t number) {
    return 0x80 | number;
}
/// [number], constructed.
constexpr uint8_t ContextConstructed(uint8_t number) {
    return Context(number) | ConstructedBit;
}
}  // namespace tag

/// The identifier octets of an element. A tag is always these octets, never a decoded tag number: 0x30, 0xA0, 0x7F49.
class MultiTag {
public:
    /// Both throw ASN1Exception if the octets are not one whole tag.
    MultiTag(uint32_t octets);
    explicit MultiTag(ByteView octets);

    ByteView Octets() const { return AsBytes(octets_); }
    uint8_t FirstOctet() const { return static_cast<uint8_t>(octets_.front()); }
    bool IsConstructed() const { return FirstOctet() & tag::ConstructedBit; }

    bool operator==(const MultiTag&) const = default;
    bool operator==(uint32_t octets) const;

private:
    void Check() const;

    std::string octets_;  // A short string needs no allocation, and a tree has a tag in every node.
};

/// The tag octets of a NULL, which stand for "no tag yet".
inline Blob MakeNullTagBlob() {
    return {tag::Null};
}

}  // namespace tul
