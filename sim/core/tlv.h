#pragma once

#include <map>

#include "sim/core/bytes.h"

namespace sim {

/// One BER data object whose value is the parts in a row. The tag is written as it reads: 0x30, 0x7F49.
Bytes Tlv(uint32_t tag, std::initializer_list<ByteView> parts);
inline Bytes Tlv(uint32_t tag, const Bytes& value) {
    return Tlv(tag, {ByteView(value)});
}

/// Every BER data object of one level in order, repeated tags included. Malformed objects refuse the command.
std::vector<std::pair<uint32_t, Bytes>> TlvObjects(ByteView encoded);

/// The objects at the front, up to a byte 00 where a tag would begin or the end: directories on cards are often
/// padded so.
std::vector<std::pair<uint32_t, Bytes>> LeadingTlvObjects(ByteView encoded);

/// One level of BER data objects in a command. Malformed or repeated objects refuse the command.
class TlvList {
public:
    explicit TlvList(ByteView encoded);

    bool Has(uint32_t tag) const { return values_.contains(tag); }
    /// Refuses with `sw::WrongData` if the object is missing.
    const Bytes& Get(uint32_t tag) const;
    /// The value as a big-endian number, which must be exactly `size` bytes long.
    uint32_t Number(uint32_t tag, size_t size) const;
    /// Refuses with `sw::WrongData` unless there is exactly one object.
    uint32_t OnlyTag() const;
    TlvList Inside(uint32_t tag) const { return TlvList(Get(tag)); }

private:
    std::map<uint32_t, Bytes> values_;
};

}  // namespace sim
