#pragma once

#include <vector>

#include "lib/core/blob.h"

namespace tul {

/// A BER-TLV element of a command template, such as an FCP or a PUT DATA object, built element by element and encoded
/// in one go. The tag is whatever bytes it is given. A node with a value is primitive, one with children constructed,
/// and one with raw bytes is exactly those bytes.
class TLVNode {
public:
    /// Drops the raw bytes; the value and the children stay.
    void SetTag(ByteView tag);
    /// Drops the children and the raw bytes.
    void SetValue(ByteView value);
    /// An element that is encoded already. Drops the tag, the value and the children.
    void SetRaw(ByteView encoded);
    /// Child `index`, made with any before it that are missing, for editing in place. Drops the value.
    TLVNode& GetChild(size_t index);

    /// The raw bytes, or the tag, the length and the value or else the children's encodings. A length of 128 or more
    /// takes the form 81, 82 or 84; empty content is the length 00.
    Blob Encode() const;

private:
    Blob raw_;
    Blob tag_;
    Blob value_;
    std::vector<TLVNode> children_;
};

}  // namespace tul
