/*
 * Builds the contents of PKCS#15 directory files as nested DER, the innermost elements first. A
 * card layout fills a description struct, and the matching function returns a finished entry; Odf
 * alone returns several entries in a row. An optional element is left out by passing empty Bytes
 * among the parts of a Tlv, which adds nothing to the value. The functions keep no state, so
 * entries can be built in any order.
 */
#include "sim/core/pkcs15.h"

#include "sim/core/der.h"

namespace sim::pkcs15 {

using namespace der;

Bytes Odf(const Directories& directories, const Bytes& parent) {
    Bytes odf;
    // The map yields the directories in ascending order of their enum value, whatever order they
    // were listed in. That value is also the context tag number of the entry, so Pins (8) is
    // written under [8].
    for (const auto& [kind, id] : directories) {
        // With a parent of 3F00 and the id 4401 the path is the four bytes 3F 00 44 01; with the
        // default empty parent it is only 44 01.
        const Bytes path = Tlv(kSequence, Tlv(kOctetString, {parent, BigEndian16(id)}));
        Append(odf, Tlv(kConstructedContext + static_cast<uint32_t>(kind), path));
    }
    return odf;
}

Bytes PinObject(const PinDescription& description, const Pin& pin) {
    constexpr size_t kAsciiNumeric = 1;
    constexpr std::string_view kInitialised = "0388";
    constexpr std::string_view kInitialisedAndPadded = "028c";
    constexpr std::string_view kInitialisedUnblockingSoPin = "008b";

    // The first byte of a BIT STRING counts its unused trailing bits: 03 in 0388 leaves five flag
    // bits, and 02 in 028c leaves six, the last of which is the one for padding.
    const std::string_view userFlags = pin.fill ? kInitialisedAndPadded : kInitialised;
    // A reference of 0x81 becomes 00 81 here, because the lone byte 81 would read as a negative
    // INTEGER. Below 0x80 both forms are the same single byte.
    const Bytes reference = description.signedReference && description.reference >= 0x80
                                ? Tlv(kContext, Bytes{0x00, description.reference})
                                : Small(kContext, description.reference);
    // The greatest length stands twice because PKCS#15 has a stored length and a maximum length,
    // which are equal here. The pad character depends on whether a fill byte is set and not on its
    // value, so a fill of 00 is written too.
    const Bytes attributes = Tlv(
        kSequence, {Tlv(kBitString, Hex(description.isSo ? kInitialisedUnblockingSoPin : userFlags)),
                    Small(kEnumerated, kAsciiNumeric), Small(kInteger, pin.minLength), Small(kInteger, pin.maxLength),
                    Small(kInteger, pin.maxLength), reference, pin.fill ? Small(kOctetString, *pin.fill) : Bytes{}});
    const Bytes privateAndModifiable = Tlv(kBitString, Hex("06c0"));
    // The authId in the second SEQUENCE is what a key's authId refers to when the key needs this
    // PIN. It equals the reference unless the description says otherwise.
    return Tlv(kSequence,
               {Tlv(kSequence, {Tlv(kUtf8String, Ascii(description.label)), privateAndModifiable}),
                Tlv(kSequence, Small(kOctetString, description.authId)), Tlv(kConstructedContext + 1, attributes)});
}

Bytes BlankTokenInfo() {
    // The serial number is written as a single byte 00 and not left out, since PKCS#15 does not
    // make it optional.
    const Bytes loginRequiredAndRandom = Tlv(kBitString, Hex("0560"));
    return Tlv(kSequence, {Small(kInteger, 0), Small(kOctetString, 0), loginRequiredAndRandom});
}

Bytes TokenInfo(ByteView serialNumber, std::string_view label) {
    // The label needs a context tag of its own because the optional manufacturer before it is a
    // UTF8String as well; a reader could not tell which of the two it had met.
    constexpr uint32_t kLabel = kContext;
    const Bytes loginRequiredAndRandom = Tlv(kBitString, Hex("0560"));
    return Tlv(kSequence,
               {Small(kInteger, 0), Tlv(kOctetString, Join({serialNumber})),
                Tlv(kUtf8String, Ascii("Kelvarin simulator")), Tlv(kLabel, Ascii(label)), loginRequiredAndRandom});
}

// The flags, usage and accessFlags must already begin with their count of unused bits, since they
// become BIT STRING contents unchanged. An empty authId or keyReference drops its element, while
// an empty path still leaves an empty OCTET STRING.
Bytes KeyObject(const KeyDescription& key) {
    constexpr uint32_t kBoolean = 0x01;
    const Bytes common = Tlv(kSequence, {Tlv(kUtf8String, Ascii(key.label)), Tlv(kBitString, key.flags),
                                         key.authId.empty() ? Bytes{} : Tlv(kOctetString, key.authId)});
    // PKCS#15 takes a key as native when nothing is said, so the BOOLEAN appears only to say
    // false.
    const Bytes keyAttributes =
        Tlv(kSequence,
            {Tlv(kOctetString, key.id), Tlv(kBitString, key.usage), key.notNative ? Small(kBoolean, 0) : Bytes{},
             Tlv(kBitString, key.accessFlags), key.keyReference.empty() ? Bytes{} : Tlv(kInteger, key.keyReference)});
    const Bytes rsa =
        Tlv(kSequence, {Tlv(kSequence, Tlv(kOctetString, key.path)), Tlv(kInteger, BigEndian16(key.modulusBits))});
    return Tlv(kSequence, {common, keyAttributes, Tlv(kConstructedContext + 1, rsa)});
}

std::pair<Bytes, Bytes> KeyPairObjects(KeyDescription description, const Bytes& publicPath) {
    // The private entry must be encoded before the description is overwritten for the public one.
    // Label, id, authId, key reference and modulus size carry over to both, and the shared id is
    // what ties the halves together.
    const Bytes privateKey = KeyObject(description);
    description.flags = Hex("0640");
    description.usage = Hex("068b00");
    description.notNative = true;
    description.accessFlags = Hex("0308");
    description.path = publicPath;
    return {privateKey, KeyObject(description)};
}

std::pair<Bytes, Bytes> AetKeyPairObjects(std::string_view label, const Bytes& id, const Bytes& keyReference,
                                          size_t modulusBits) {
    // No path is set for either half, so both entries hold an empty one and the private key is
    // found by its key reference.
    return KeyPairObjects({.label = label,
                           .flags = Hex("06c0"),
                           .authId = Hex("82"),
                           .id = id,
                           .usage = Hex("067400"),
                           .accessFlags = Hex("03e8"),
                           .keyReference = keyReference,
                           .modulusBits = modulusBits},
                          {});
}

Bytes CertificateObject(const CertificateDescription& certificate) {
    const Bytes modifiable = Tlv(kBitString, Hex("0640"));
    // Offset and length follow the path inside the same SEQUENCE, the offset as an INTEGER and the
    // length under a context tag. An area of {0x0100, 0x0300} gives the contents 01 00 and 03 00.
    const Bytes area = certificate.area ? Join({Tlv(kInteger, BigEndian16(certificate.area->first)),
                                                Tlv(kContext, BigEndian16(certificate.area->second))})
                                        : Bytes{};
    return Tlv(kSequence, {Tlv(kSequence, {Tlv(kUtf8String, Ascii(certificate.label)), modifiable}),
                           Tlv(kSequence, Tlv(kOctetString, certificate.id)),
                           Tlv(kConstructedContext + 1,
                               Tlv(kSequence, Tlv(kSequence, {Tlv(kOctetString, certificate.path), area})))});
}

Bytes SecretKeyObject(const SecretKeyDescription& key) {
    constexpr uint32_t kDes3Key = kConstructedContext + 4, kOtherKey = kConstructedContext + 14;
    constexpr uint32_t kObjectIdentifier = 0x06;
    const Bytes privateAndModifiable = Tlv(kBitString, Hex("06c0"));
    const Bytes encipherAndDecipher = Tlv(kBitString, Hex("06c0"));
    const Bytes common =
        Tlv(kSequence, {Tlv(kUtf8String, Ascii(key.label)), privateAndModifiable, Tlv(kOctetString, key.authId)});
    const Bytes keyAttributes =
        Tlv(kSequence, {Tlv(kOctetString, key.id), encipherAndDecipher, Tlv(kInteger, key.keyReference)});
    // Two bytes keep the size positive: 128 bits are written as 00 80, where a lone 80 would be a
    // negative INTEGER.
    const Bytes keyLength = Tlv(kConstructedContext, Tlv(kSequence, Tlv(kInteger, BigEndian16(key.bits))));
    const Bytes value = Tlv(kConstructedContext + 1, Tlv(kSequence, Tlv(kSequence, Tlv(kOctetString, key.path))));
    // The alternatives share these four parts, and only the tag around them differs.
    const auto object = [&](uint32_t tag) { return Tlv(tag, {common, keyAttributes, keyLength, value}); };
    switch (key.choice) {
        case SecretKeyDescription::Choice::Des3:
            return object(kDes3Key);
        case SecretKeyDescription::Choice::Other:
            // This alternative nests one level deeper: the object identifier comes first to say
            // which cipher the key is for, and the usual object follows as a plain SEQUENCE.
            return Tlv(kOtherKey, {Tlv(kObjectIdentifier, Hex("608648016503040102")), object(kSequence)});
        case SecretKeyDescription::Choice::Generic:
            break;
    }
    return object(kSequence);
}

}  // namespace sim::pkcs15
