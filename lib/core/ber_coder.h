#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "lib/core/blob.h"
#include "lib/core/multi_tag.h"

namespace tul {

class ByteReader;

/// One BER element as a tree: a tag with either a value (primitive) or components (constructed).
///
/// Reading is tolerant, because the files on cards need it: indefinite and non-minimal lengths, a missing
/// end-of-contents, a component that overruns its parent and trailing bytes all pass. Writing gives definite, minimal
/// lengths and keeps the order of components, also in a SET. Errors are ASN1Exception, or OutOfRangeException where the
/// data end inside a header. A reference to a component stays valid until that component is removed.
class BERCoder {
    using Components = std::vector<std::unique_ptr<BERCoder>>;

public:
    /// Import refuses deeper nesting.
    static constexpr size_t kMaxDepth = 64;

    /// A NULL.
    BERCoder() = default;
    explicit BERCoder(MultiTag tag, ByteView value = {});
    BERCoder(const BERCoder& other);
    BERCoder(BERCoder&&) noexcept = default;
    /// The source may be one of this coder's components.
    BERCoder& operator=(BERCoder other) noexcept;

    /// The first element of the data.
    static BERCoder Decode(ByteView data);

    const MultiTag& getTag() const { return tag_; }
    /// Keeps the value or the components, unless the element changes between primitive and constructed.
    void setTag(MultiTag tag);
    bool isConstructed() const { return tag_.IsConstructed(); }
    /// False if the element was imported with the indefinite length.
    bool isDefiniteLength() const { return definiteLength_; }

    /// Throws for a constructed element.
    const Blob& getValue() const&;
    Blob getValue() && { return getValue(); }
    /// Does nothing to a constructed element.
    void setValue(ByteView value);
    /// The number of components, or of the value's octets.
    size_t getSize() const { return isConstructed() ? components_.size() : value_.size(); }

    // All access to components throws for a primitive element.

    /// A component past the end is created, as a NULL, with all before it.
    BERCoder& operator[](size_t index);
    /// A component past the end reads as a NULL.
    const BERCoder& operator[](size_t index) const;
    /// Puts a NULL at that index and returns it.
    BERCoder& insertComponent(size_t index);
    /// Does nothing past the end.
    void eraseComponent(size_t index);
    /// Adds a last component and returns it.
    BERCoder& append(BERCoder component);

    class ComponentIterator {
    public:
        explicit ComponentIterator(Components::const_iterator position) : position_(position) {}
        const BERCoder& operator*() const { return **position_; }
        void operator++() { ++position_; }
        bool operator==(const ComponentIterator&) const = default;

    private:
        Components::const_iterator position_;
    };
    ComponentIterator begin() const;
    ComponentIterator end() const { return ComponentIterator(components_.end()); }

    /// Becomes the element that starts at `position` and returns the position after it. After an error it holds what
    /// was read so far.
    size_t Import(ByteView data, size_t position = 0);
    Blob Export() const;
    size_t getEncodedSize() const;
    size_t getContentSize() const;

private:
    void RequireConstructed(const char* where) const;
    void ImportElement(ByteReader& in, size_t depth);
    void ImportComponents(ByteReader& in, uint64_t length, size_t depth);
    void ImportValue(ByteReader& in, uint64_t length);
    void ExportTo(Blob& out) const;

    MultiTag tag_ = tag::Null;
    Blob value_;
    Components components_;
    bool definiteLength_ = true;
};

/// Elements as expressions, so that code reads like the ASN.1: `ber::Sequence(ber::Oid(kRsa), ber::Null())`.
namespace ber {

template <class... Component>
BERCoder Constructed(MultiTag tag, Component&&... components) {
    BERCoder element(std::move(tag));
    (element.append(std::forward<Component>(components)), ...);
    return element;
}

template <class... Component>
BERCoder Sequence(Component&&... components) {
    return Constructed(tag::Sequence, std::forward<Component>(components)...);
}

template <class... Component>
BERCoder Set(Component&&... components) {
    return Constructed(tag::Set, std::forward<Component>(components)...);
}

/// [number] EXPLICIT
inline BERCoder Explicit(uint8_t number, BERCoder inner) {
    return Constructed(tag::ContextConstructed(number), std::move(inner));
}

inline BERCoder Null() {
    return {};
}
inline BERCoder OctetString(ByteView bytes) {
    return BERCoder(tag::OctetString, bytes);
}
BERCoder Boolean(bool value);
BERCoder Integer(int64_t value);
/// The INTEGER of an unsigned big-endian number, in its shortest form.
BERCoder UnsignedInteger(ByteView magnitude);
/// A BIT STRING without unused bits.
BERCoder BitString(ByteView bytes);
BERCoder Oid(std::string_view dotted);

}  // namespace ber
}  // namespace tul
