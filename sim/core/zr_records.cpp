/*
 * Builds a fixed-size directory and the records its entries point to by number. A record is a
 * SEQUENCE whose elements are each wrapped in an OCTET STRING, numbers and nested structures
 * included. Readers must therefore go by position, since the tags do not tell the elements apart.
 */
#include "sim/core/zr_records.h"

#include "sim/core/der.h"

namespace sim::zr {
namespace {

constexpr uint32_t kObjectIdentifier = 0x06;
constexpr uint32_t kSet = 0x31;

Bytes Number(uint32_t value) {
    // Always four bytes, the high half first: 0x00010002 gives 00 01 00 02.
    return Join({BigEndian16(value >> 16), BigEndian16(value)});
}

Bytes Octets(ByteView content) {
    return Tlv(der::kOctetString, {content});
}

Bytes Record(std::initializer_list<ByteView> elements) {
    Bytes content;
    for (const ByteView element : elements) Append(content, Octets(element));
    return Tlv(der::kSequence, content);
}

}  // namespace

Bytes Entry::Encode() const {
    // Six bytes: type, private flag, and two record numbers of two bytes each.
    return Join({Bytes{static_cast<uint8_t>(type), static_cast<uint8_t>(isPrivate)}, BigEndian16(infoRecord),
                 BigEndian16(valueRecord)});
}

Bytes Directory(std::initializer_list<Entry> entries) {
    Bytes directory;
    for (const Entry& entry : entries) Append(directory, entry.Encode());
    // Fills the unused entries with zero bytes, so the length is the same for any number of
    // entries; entries beyond kEntries would be cut off.
    directory.resize(kEntries * kEntrySize);
    return directory;
}

Bytes TokenInfo(std::string_view label, std::string_view serialNumber, const TokenNumbers& numbers) {
    // The two empty elements at the end are still written, as OCTET STRINGs of length 0, to keep
    // the number of elements fixed.
    return Record({Ascii(label), Ascii(serialNumber), Bytes{numbers[0]}, Bytes{numbers[1]}, Bytes{numbers[2]},
                   Bytes{numbers[3]}, Bytes{numbers[4]}, Bytes{}, Bytes{}});
}

Bytes KeyInfo(std::string_view label, const Bytes& id, uint32_t keyType, Attributes attributes) {
    Bytes pairs;
    for (const auto& [type, value] : attributes) {
        // The contents under the object identifier tag are the plain four-byte attribute type, not
        // encoded arcs. Pairs keep the order given and are not sorted as DER would have a SET OF.
        Append(pairs, Tlv(der::kSequence, {Tlv(kObjectIdentifier, Number(type)), Octets(value)}));
    }
    // Record wraps the SET like any other element, so it lies inside an OCTET STRING.
    return Record({Ascii(label), id, Number(keyType), Tlv(kSet, pairs)});
}

Bytes CertificateInfo(std::string_view label, const Bytes& id, uint32_t usage) {
    constexpr uint32_t kX509 = 0;
    return Record({Ascii(label), id, Number(kX509), Number(usage)});
}

Bytes ContainerInfo(std::string_view name, uint32_t keyIndex, uint32_t certificateIndex, bool isDefault) {
    return Record({Ascii(name), Number(keyIndex), Number(certificateIndex), Number(0), Number(0),
                   Bytes{static_cast<uint8_t>(isDefault)}});
}

}  // namespace sim::zr
