/*
 * Stores a tag as its raw octets, most significant first, and ends both constructors with Check,
 * so neither yields an object whose octets failed it.
 */
#include "lib/core/multi_tag.h"

#include "lib/core/exceptions.h"

namespace tul {
namespace {

// The loop runs at least once, so 0 gives the single octet 00; 0x7F49 gives 7F 49.
std::string OctetsOf(uint32_t number) {
    std::string octets;
    do {
        octets.insert(octets.begin(), static_cast<char>(number & 0xFF));
        number >>= 8;
    } while (number != 0);
    return octets;
}

}  // namespace

MultiTag::MultiTag(uint32_t octets) : octets_(OctetsOf(octets)) {
    Check();
}

MultiTag::MultiTag(ByteView octets) : octets_(AsText(octets)) {
    Check();
}

bool MultiTag::operator==(uint32_t octets) const {
    return octets_.size() == 1 ? FirstOctet() == octets : octets_ == OctetsOf(octets);
}

void MultiTag::Check() const {
    constexpr char kWhere[] = "MultiTag::setTag";
    const ByteView octets = Octets();
    if (octets.empty() || ((octets.front() & tag::NumberBits) == tag::NumberBits) != (octets.size() > 1)) {
        throw ASN1Exception("Tag-format error:first octet", kWhere);
    }
    if (octets.size() == 1) return;
    // Skips the first and last octets; the early return above keeps size minus 2 from wrapping.
    for (const uint8_t octet : octets.subspan(1, octets.size() - 2)) {
        if (!(octet & 0x80)) throw ASN1Exception("Tag-format error:i-octet", kWhere);
    }
    if (octets.back() & 0x80) throw ASN1Exception("Tag-format error:last octet", kWhere);
}

}  // namespace tul
