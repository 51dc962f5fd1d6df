#pragma once

#include <map>

#include "sim/core/archive.h"
#include "sim/core/bytes.h"
#include "sim/core/status.h"

/// The data objects of CardOS commands and the objects that PUT DATA OCI writes, which other cards take in the same
/// form.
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

/// A length byte, 00 and the number without leading zeros: how CardOS keeps the parts of a key of up to 1024 bits.
inline Bytes EncodedKeyPart(ByteView number) {
    while (!number.empty() && number.front() == 0) number = number.subspan(1);
    return Join({Bytes{static_cast<uint8_t>(number.size() + 1), 0x00}, number});
}

/// A record of a public-key EF: its tag (10 the modulus, 11 the exponent), a length byte and the encoded number.
inline Bytes PublicKeyRecord(uint8_t tag, ByteView number) {
    const Bytes encoded = EncodedKeyPart(number);
    return Join({Bytes{tag, static_cast<uint8_t>(encoded.size())}, encoded});
}

/// A PIN, a list of PINs, a key or a part of one, as PUT DATA OCI writes it into a DF. The card keeps the bytes of its
/// control parameters (tag 85) and access conditions (tag 86) and reads them when the object is used.
struct Object {
    Bytes control{};
    Bytes access{};
    Bytes value{};
    uint8_t triesLeft = 0;

    void Persist(Archive& archive) { archive(control, access, value, triesLeft); }
};

/// The key of the objects of a DF: the class in the high byte.
constexpr uint16_t ObjectKey(uint8_t objectClass, uint8_t number) {
    return static_cast<uint16_t>(objectClass << 8 | number);
}

}  // namespace sim::cardos
