#pragma once

#include <map>

#include "sim/core/bytes.h"
#include "sim/core/status.h"

namespace sim::cardos {

/// CardOS reads the data objects of its own commands with one tag byte and one length byte, also for lengths above
/// 127: 8F 82 is a value of 130 bytes. A repeated tag refuses the command.
inline std::map<uint8_t, Bytes> SimpleObjects(ByteView data) {
    std::map<uint8_t, Bytes> objects;
    for (Cursor in(data); in.Left() > 0;) {
        const uint8_t tag = in.U8();
        Require(objects.emplace(tag, in.TakeCounted()).second, sw::WrongData);
    }
    return objects;
}

/// Refuses with `sw::WrongData` unless the object is there with a length in the range.
inline const Bytes& Needed(const std::map<uint8_t, Bytes>& objects, uint8_t tag, size_t shortest, size_t longest) {
    const auto found = objects.find(tag);
    Require(found != objects.end() && found->second.size() >= shortest && found->second.size() <= longest,
            sw::WrongData);
    return found->second;
}

}  // namespace sim::cardos
