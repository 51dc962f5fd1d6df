/*
 * Reads BER into a tree of elements and writes the tree back. Import runs one ByteReader through
 * all levels: ImportElement reads tag and length, then either recurses through ImportComponents or
 * copies octets in ImportValue. Export computes the sizes first and then appends each element in
 * order. The tag decides whether the value or the components are in use, and the other of the two
 * is kept empty.
 */
#include "lib/core/ber_coder.h"

#include <bit>

#include "lib/core/allocation.h"
#include "lib/core/asn_util.h"
#include "lib/core/byte_reader.h"

namespace tul {
namespace {

constexpr char kImport[] = "BERCoder::import";
constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kIndefiniteLength = 0x80;
constexpr size_t kEndOfContentsSize = 2;

MultiTag ImportTag(ByteReader& in) {
    size_t size = 1;
    // With all number bits set, the tag goes on in further octets, and a high bit in one of them
    // announces another. For 5F 81 01 the loop passes 81, stops at 01 and leaves size at 3.
    if ((in.Peek() & tag::NumberBits) == tag::NumberBits) {
        while (in.Peek(size++) & 0x80) {
            if (size == in.Remaining()) throw ASN1Exception("Tag-format error", kImport);
        }
    }
    return MultiTag(in.View(size));
}

uint64_t ImportDefiniteLength(ByteReader& in, uint8_t firstOctet) {
    if (firstOctet < kLongForm) return firstOctet;
    const size_t size = firstOctet - kLongForm;
    // More than eight octets would shift the top ones out of the number. For 82 01 00 the size is
    // 2 and the length 256.
    if (size > sizeof(uint64_t)) throw ASN1Exception("invalid blob", kImport);
    return in.Number(size);
}

bool IsEndOfContents(const ByteReader& in, size_t ahead) {
    // Peek throws at the end of the data, which also stops the searches that call this in a loop.
    return in.Peek(ahead) == 0 && in.Peek(ahead + 1) == 0;
}

/// The number of length octets after the first.
size_t LongFormSize(size_t length) {
    // Rounds the bits up to whole octets: 127 needs none, 200 needs one and 256, with nine bits,
    // needs two.
    return length < kLongForm ? 0 : (std::bit_width(length) + 7) / 8;
}

}  // namespace

BERCoder::BERCoder(MultiTag tag, ByteView value) : tag_(std::move(tag)) {
    // Runs after tag_ is set, because setValue drops the value if the tag is constructed.
    setValue(value);
}

BERCoder::BERCoder(const BERCoder& other)
    : tag_(other.tag_), value_(other.value_), definiteLength_(other.definiteLength_) {
    components_.reserve(other.components_.size());
    for (const auto& component : other.components_) components_.push_back(tulnew<BERCoder>(*component));
}

// The parameter holds its own tree before anything is swapped, so a source inside this element
// survives. The old content is destroyed with the parameter.
BERCoder& BERCoder::operator=(BERCoder other) noexcept {
    std::swap(tag_, other.tag_);
    value_.swap(other.value_);
    components_.swap(other.components_);
    definiteLength_ = other.definiteLength_;
    return *this;
}

BERCoder BERCoder::Decode(ByteView data) {
    BERCoder element;
    element.Import(data);
    return element;
}

void BERCoder::setTag(MultiTag tag) {
    // getContentSize and ExportTo add up value and components without looking at the tag, so the
    // part that the new tag does not use must go.
    if (tag.IsConstructed()) {
        value_.clear();
    } else {
        components_.clear();
    }
    tag_ = std::move(tag);
}

const Blob& BERCoder::getValue() const& {
    if (isConstructed()) throw ASN1Exception("unexpected", "BERCoder::getValue");
    return value_;
}

void BERCoder::setValue(ByteView value) {
    if (!isConstructed()) value_.assign(value);
}

void BERCoder::RequireConstructed(const char* where) const {
    if (!isConstructed()) throw ASN1Exception("bad usage", where);
}

BERCoder& BERCoder::operator[](size_t index) {
    RequireConstructed("BERCoder::operator[]");
    while (components_.size() <= index) components_.push_back(tulnew<BERCoder>());
    // The vector holds pointers, so its growth does not move the components that callers have
    // references to.
    return *components_[index];
}

const BERCoder& BERCoder::operator[](size_t index) const {
    // Never destroyed, so the reference stays good even during program exit. Its value is empty,
    // so reading the second component of a one-component pair gives an empty Blob.
    static const BERCoder& missing = *new BERCoder;
    RequireConstructed("BERCoder::operator[]");
    return index < components_.size() ? *components_[index] : missing;
}

BERCoder& BERCoder::insertComponent(size_t index) {
    RequireConstructed("BERCoder::insertComponent");
    // Past the end nothing is inserted here, and operator[] creates the component together with
    // any before it.
    if (index < components_.size()) components_.insert(components_.begin() + index, tulnew<BERCoder>());
    return (*this)[index];
}

void BERCoder::eraseComponent(size_t index) {
    RequireConstructed("BERCoder::eraseComponent");
    if (index < components_.size()) components_.erase(components_.begin() + index);
}

BERCoder& BERCoder::append(BERCoder component) {
    return (*this)[components_.size()] = std::move(component);
}

BERCoder::ComponentIterator BERCoder::begin() const {
    // This one check makes a range-for over a primitive element throw.
    RequireConstructed("BERCoder::operator[]");
    return ComponentIterator(components_.begin());
}

size_t BERCoder::Import(ByteView data, size_t position) {
    // Thrown before anything is moved out, so the element keeps its content.
    if (data.empty()) throw ASN1Exception("blob is empty", kImport);
    // The data may be a value of this very tree, as when an OCTET STRING is replaced by what it wraps.
    const Blob oldValue = std::move(value_);
    const Components oldComponents = std::exchange(components_, {});

    ByteReader in(data);
    in.Skip(position);
    ImportElement(in, 1);
    // Counted from the start of the data, not from `position`: with 10 bytes, position 2 and an
    // element of 5 bytes, 3 remain and the result is 7.
    return data.size() - in.Remaining();
}

void BERCoder::ImportElement(ByteReader& in, size_t depth) {
    // Bounds the recursion, and so the stack that foreign data can use. The outermost element has
    // depth 1, so 64 levels pass and the next one throws.
    if (depth > kMaxDepth) throw ASN1Exception("nesting too deep", kImport);
    tag_ = ImportTag(in);
    const uint8_t lengthOctet = in.U8();
    definiteLength_ = lengthOctet != kIndefiniteLength;
    const uint64_t length = definiteLength_ ? ImportDefiniteLength(in, lengthOctet) : 0;
    if (isConstructed()) {
        ImportComponents(in, length, depth);
    } else {
        ImportValue(in, length);
    }
}

void BERCoder::ImportComponents(ByteReader& in, uint64_t length, size_t depth) {
    const auto importNext = [&] { components_.emplace_back(tulnew<BERCoder>())->ImportElement(in, depth + 1); };
    if (definiteLength_) {
        // Only the octets consumed are compared with the length; the reader is not confined to it.
        // With length 4 and components of 3 octets, the second is read whole and the loop ends at
        // 6.
        const size_t atStart = in.Remaining();
        while (atStart - in.Remaining() < length) importNext();
        return;
    }
    while (!IsEndOfContents(in, 0)) {
        importNext();
        // Must come before the next look for the end marker, which would throw when the data end
        // without one.
        if (in.Remaining() < kEndOfContentsSize) return;
    }
    in.Skip(kEndOfContentsSize);
}

void BERCoder::ImportValue(ByteReader& in, uint64_t length) {
    if (definiteLength_) {
        // Compared as 64 bits, before Take narrows the length to size_t.
        if (length > in.Remaining()) throw ASN1Exception("unexpected", kImport);
        value_ = in.Take(length);
        return;
    }
    while (!IsEndOfContents(in, length)) ++length;
    // The search began at length 0, so the value ends before the first two zero octets in a row:
    // 04 80 AA BB 00 00 gives AA BB.
    value_ = in.Take(length);
    in.Skip(kEndOfContentsSize);
}

size_t BERCoder::getContentSize() const {
    size_t size = value_.size();
    for (const auto& component : components_) size += component->getEncodedSize();
    return size;
}

size_t BERCoder::getEncodedSize() const {
    const size_t length = getContentSize();
    return tag_.Octets().size() + 1 + LongFormSize(length) + length;
}

Blob BERCoder::Export() const {
    Blob out;
    // The exact size, so the output is not reallocated while the tree is written.
    out.reserve(getEncodedSize());
    ExportTo(out);
    return out;
}

void BERCoder::ExportTo(Blob& out) const {
    const size_t length = getContentSize();
    size_t lengthOctets = LongFormSize(length);
    out.append(tag_.Octets());
    // A length of 300 is written as 82 01 2C: the number of length octets, then the length from
    // its highest octet down.
    out.push_back(static_cast<uint8_t>(lengthOctets == 0 ? length : kLongForm + lengthOctets));
    while (lengthOctets-- > 0) out.push_back(static_cast<uint8_t>(length >> (8 * lengthOctets)));
    out.append(value_);
    for (const auto& component : components_) component->ExportTo(out);
}

namespace ber {

BERCoder Boolean(bool value) {
    // TRUE is FF here, unlike the 01 that SetBoolAttribute stores.
    return BERCoder(tag::Boolean, Blob(1, value ? 0xFF : 0x00));
}

BERCoder Integer(int64_t value) {
    Blob octets{static_cast<uint8_t>(value)};
    // Goes on until the rest fits a signed octet, so that the first octet carries the sign: 127
    // gives 7F, 128 gives 00 80 and -129 gives FF 7F.
    while (value < INT8_MIN || value > INT8_MAX) {
        value >>= 8;
        octets.insert(octets.begin(), static_cast<uint8_t>(value));
    }
    return BERCoder(tag::Integer, octets);
}

BERCoder UnsignedInteger(ByteView magnitude) {
    while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
    Blob octets(magnitude);
    // Zero still needs one octet, and a high first bit would make the number negative, so 80
    // becomes 00 80.
    if (octets.empty() || octets.front() >= 0x80) octets.insert(octets.begin(), 0x00);
    return BERCoder(tag::Integer, octets);
}

BERCoder BitString(ByteView bytes) {
    constexpr uint8_t kNoUnusedBits = 0;
    return BERCoder(tag::BitString, Blob{kNoUnusedBits} + Blob(bytes));
}

BERCoder Oid(std::string_view dotted) {
    return BERCoder(tag::Oid, AsnUtil::encode_oid(dotted));
}

}  // namespace ber
}  // namespace tul
