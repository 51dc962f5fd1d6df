#pragma once

#include <optional>

#include "lib/core/blob.h"

namespace tul {

/// The tag octet, the DER length of the value, and the value.
Blob MakeTLV(uint8_t tag, ByteView value);

/// An element where it lies. Its value is not looked into, even if the tag is a constructed one.
struct TLV {
    uint32_t tag;  ///< The identifier octets.
    ByteView value;
    ByteView encoded;
};

/// The identifier and length octets that begin an element.
struct TLVHeader {
    uint32_t tag;  ///< The identifier octets.
    /// The length of the value; nothing if it is indefinite.
    std::optional<size_t> length;
    size_t size;  ///< Of the header: where the value begins.
};

/// The header of the element at the start of the data, whose value may pass their end; nothing if they end inside
/// the header. A length above `longest` is SIZE_MAX, and is so as soon as the digits that the data hold show it; the
/// size then counts only the octets read. A tag of more than four octets is an ASN1Exception, however the data go on.
std::optional<TLVHeader> ReadTLVHeader(ByteView data, size_t longest = SIZE_MAX);

/// Takes the first element off the data. Nothing, with the data as they were, unless it is whole and of definite
/// length.
std::optional<TLV> TakeTLV(ByteView& data);

/// The value of the n-th element, counted from 1, that has a one-byte tag in a flat list. Values are not searched. The
/// list ends at the tag 00 or FF, and at an element whose length is indefinite or passes the end. Empty data, and data
/// that end inside a length, are an OutOfRangeException.
std::optional<Blob> FindTLVValue(ByteView data, uint8_t tag, size_t occurrence = 1);

/// The whole SEQUENCEs and elements A0 to AF at the start of a file, without what fills the rest of it. If one has the
/// indefinite length, all of the content. Content that ends between the bytes of a length is an OutOfRangeException.
Blob StripBERPadding(ByteView content);

/// The same for files that end their objects with a byte 00, whose objects may have any tag that is constructed or
/// context-specific. An object that fills the file to its end counts too: the next write would lose it.
Blob CutToLeadingObjects(ByteView content);

}  // namespace tul
