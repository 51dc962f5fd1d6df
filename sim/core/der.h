#pragma once

#include "sim/core/tlv.h"

/// What it takes to write the few ASN.1 values that cards make themselves.
namespace sim::der {

enum Tag : uint32_t {
    kInteger = 0x02,
    kBitString = 0x03,
    kOctetString = 0x04,
    kEnumerated = 0x0A,
    kUtf8String = 0x0C,
    kSequence = 0x30,
    kContext = 0x80,
    kConstructedContext = 0xA0,
};

/// A value of one byte.
inline Bytes Small(uint32_t tag, size_t number) {
    return Tlv(tag, Bytes{static_cast<uint8_t>(number)});
}

}  // namespace sim::der
