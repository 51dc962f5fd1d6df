#pragma once

#include <optional>

#include "lib/core/blob.h"

namespace tul {

/// The value of the n-th element, counted from 1, that has a one-byte tag in a flat list. Values are not searched. The
/// list ends at the tag 00 or FF, and at an element whose length is indefinite or passes the end. Empty data, and data
/// that end inside a length, are an OutOfRangeException.
std::optional<Blob> FindTLVValue(ByteView data, uint8_t tag, size_t occurrence = 1);

/// The whole SEQUENCEs and elements A0 to AF at the start of a file, without what fills the rest of it. If one has the
/// indefinite length, all of the content. Content that ends between the bytes of a length is an OutOfRangeException.
Blob StripBERPadding(ByteView content);

}  // namespace tul
