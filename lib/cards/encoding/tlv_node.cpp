#include "lib/cards/encoding/tlv_node.h"

namespace tul {
namespace {

Blob LengthField(size_t length) {
    constexpr size_t kShortForm = 0x80;
    constexpr size_t kOneByte = 0x100;
    constexpr size_t kTwoBytes = 0x10000;
    if (length < kShortForm) return Blob{static_cast<uint8_t>(length)};
    if (length < kOneByte) return Blob{0x81, static_cast<uint8_t>(length)};
    if (length < kTwoBytes) return Blob{0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    // The three-byte form is never used.
    return Blob{0x84, static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

}  // namespace

void TLVNode::SetTag(ByteView tag) {
    raw_.clear();
    tag_ = Blob(tag);
}

void TLVNode::SetValue(ByteView value) {
    children_.clear();
    raw_.clear();
    value_ = Blob(value);
}

void TLVNode::SetRaw(ByteView encoded) {
    children_.clear();
    tag_.clear();
    value_.clear();
    raw_ = Blob(encoded);
}

TLVNode& TLVNode::GetChild(size_t index) {
    value_.clear();
    if (children_.size() <= index) children_.resize(index + 1);
    return children_[index];
}

Blob TLVNode::Encode() const {
    if (!raw_.empty()) return raw_;
    Blob content = value_;
    if (content.empty()) {
        for (const TLVNode& child : children_) content += child.Encode();
    }
    return tag_ + LengthField(content.size()) + content;
}

}  // namespace tul
