#include "sim/core/iso7816_15.h"

#include <functional>

// The module of ISO 7816-15 has IMPLICIT TAGS, but a tag on a CHOICE, on an open type and on a parameter of the
// parameterised types (PKCS15Object's class, subclass and type attributes, ObjectValue's direct value) is explicit.

namespace sim::iso7816_15 {
namespace {

using pkcs15::Directory;

namespace tag {
constexpr uint8_t Boolean = 0x01;
constexpr uint8_t Integer = 0x02;
constexpr uint8_t BitString = 0x03;
constexpr uint8_t OctetString = 0x04;
constexpr uint8_t Oid = 0x06;
constexpr uint8_t Enumerated = 0x0A;
constexpr uint8_t Utf8String = 0x0C;
constexpr uint8_t PrintableString = 0x13;
constexpr uint8_t GeneralizedTime = 0x18;
constexpr uint8_t Sequence = 0x30;
constexpr uint8_t Context = 0x80;
constexpr uint8_t ConstructedContext = 0xA0;
constexpr uint8_t HighTagNumber = 0x1F;
/// The bits of a tag that give its class and whether it is constructed.
constexpr uint8_t ClassAndForm = 0xE0;
constexpr uint8_t ClassOnly = 0xC0;
}  // namespace tag

/// Whether the tag is [n] of a constructed alternative.
bool IsConstructedContext(uint8_t tag) {
    return (tag & tag::ClassAndForm) == tag::ConstructedContext;
}

constexpr uint8_t kLongLength = 0x80;
constexpr uint8_t kBooleanTrue = 0xFF;
constexpr uint8_t kMostUnusedBits = 7;

/// The elements of one level of DER, read in their order. `what` names the structure in every complaint.
class Der {
public:
    struct Element {
        uint8_t tag = 0;
        ByteView value{};
    };

    Der(ByteView bytes, std::string what) : rest_(bytes), what_(std::move(what)) {}

    bool AtEnd() const { return rest_.empty(); }
    /// The tag of the next element, or 00 at the end.
    uint8_t PeekTag() const { return AtEnd() ? 0x00 : rest_.front(); }

    Element Next() {
        Element element;
        element.tag = Byte("a tag");
        if ((element.tag & tag::HighTagNumber) == tag::HighTagNumber) Fail("a tag number above 30");
        size_t length = Byte("a length");
        if (length & kLongLength) {
            const size_t count = length & ~kLongLength;
            if (count == 0) Fail("an indefinite length");
            if (count > sizeof(uint32_t)) Fail("a length of more than four bytes");
            length = 0;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t byte = Byte("a length");
                if (i == 0 && byte == 0) Fail("a length with a leading zero");
                length = length << 8 | byte;
            }
            if (length < kLongLength) Fail("a long form for a short length");
        }
        if (length > rest_.size()) Fail("a value longer than its element");
        element.value = rest_.first(length);
        rest_ = rest_.subspan(length);
        return element;
    }

    ByteView Expect(uint8_t wanted, std::string_view name) {
        if (PeekTag() != wanted) Fail(std::string(name) + " where the tag is " + ToHex(Bytes{PeekTag()}));
        return Next().value;
    }
    std::optional<ByteView> Optional(uint8_t wanted) {
        if (AtEnd() || PeekTag() != wanted) return std::nullopt;
        return Next().value;
    }
    ByteView Rest() const { return rest_; }
    void ExpectEnd() const {
        if (!AtEnd()) Fail("nothing after the last field, where the tag is " + ToHex(Bytes{PeekTag()}));
    }

    /// The inside of a constructed element, which is read as a whole.
    Der Inside(uint8_t wanted, std::string_view name) {
        return Der(Expect(wanted, name), what_ + ", " + std::string(name));
    }

    uint32_t Integer(std::string_view name) { return IntegerOf(Expect(tag::Integer, name), name); }
    uint32_t IntegerOf(ByteView value, std::string_view name) const {
        if (value.empty()) Fail(std::string(name) + " of no bytes");
        if (value[0] >= 0x80) Fail(std::string(name) + " that is negative");
        // Cards in the field keep lengths in two bytes, 80 02 00 03, so leading zeros are BER's and taken.
        while (value.size() > 1 && value[0] == 0x00) value = value.subspan(1);
        if (value.size() > sizeof(uint32_t)) Fail(std::string(name) + " above 32 bits");
        uint32_t number = 0;
        for (const uint8_t byte : value) number = number << 8 | byte;
        return number;
    }
    Bytes BitString(ByteView value, std::string_view name) const {
        if (value.empty() || value[0] > kMostUnusedBits || (value.size() == 1 && value[0] != 0))
            Fail(std::string(name) + " whose count of unused bits is wrong");
        if (value.size() > 1 && (value.back() & ((1u << value[0]) - 1)) != 0)
            Fail(std::string(name) + " with unused bits set");
        return {value.begin(), value.end()};
    }
    bool Boolean(ByteView value, std::string_view name) const {
        if (value.size() != 1 || (value[0] != 0x00 && value[0] != kBooleanTrue))
            Fail(std::string(name) + " that is no DER BOOLEAN");
        return value[0] == kBooleanTrue;
    }

    [[noreturn]] void Fail(const std::string& problem) const { throw Malformed(what_ + ": " + problem); }

private:
    uint8_t Byte(std::string_view name) {
        if (rest_.empty()) Fail("the end of the data where " + std::string(name) + " was to come");
        const uint8_t byte = rest_.front();
        rest_ = rest_.subspan(1);
        return byte;
    }

    ByteView rest_;
    std::string what_;
};

std::string Text(ByteView value) {
    return {value.begin(), value.end()};
}

Bytes Copy(ByteView value) {
    return {value.begin(), value.end()};
}

/// Path ::= SEQUENCE { path OCTET STRING, index INTEGER OPTIONAL, length [0] INTEGER OPTIONAL }
Path ReadPath(Der& outer) {
    Der in = outer.Inside(tag::Sequence, "Path");
    Path path{.path = Copy(in.Expect(tag::OctetString, "path"))};
    if (in.PeekTag() == tag::Integer) path.index = in.Integer("index");
    if (const auto length = in.Optional(tag::Context)) path.length = in.IntegerOf(*length, "length");
    in.ExpectEnd();
    if (path.length && !path.index) in.Fail("a length without an index");
    return path;
}

/// ObjectValue ::= CHOICE { indirect ReferencedValue, direct [0] Type, indirect-protected [1] ReferencedValue,
/// direct-protected [2] EnvelopedData }, of which ReferencedValue is a Path here, or a URL.
std::optional<Path> ReadObjectValue(Der& in) {
    switch (in.PeekTag()) {
        case tag::Sequence:
            return ReadPath(in);
        case tag::PrintableString:
        case tag::ConstructedContext:
            in.Next();
            return std::nullopt;
        default:
            in.Fail("an ObjectValue where the tag is " + ToHex(Bytes{in.PeekTag()}));
    }
}

/// CommonObjectAttributes ::= SEQUENCE { label Label OPTIONAL, flags CommonObjectFlags OPTIONAL, authId Identifier
/// OPTIONAL, userConsent INTEGER OPTIONAL, accessControlRules SEQUENCE OF AccessControlRule OPTIONAL }
void ReadCommonObjectAttributes(Der& outer, Entry& entry) {
    Der in = outer.Inside(tag::Sequence, "CommonObjectAttributes");
    if (const auto label = in.Optional(tag::Utf8String)) entry.label = Text(*label);
    if (const auto flags = in.Optional(tag::BitString)) entry.flags = in.BitString(*flags, "flags");
    if (const auto authId = in.Optional(tag::OctetString)) entry.authId = Copy(*authId);
    if (in.PeekTag() == tag::Integer) in.Integer("userConsent");
    in.Optional(tag::Sequence);
    in.ExpectEnd();
}

/// CommonKeyAttributes ::= SEQUENCE { iD Identifier, usage KeyUsageFlags, native BOOLEAN DEFAULT TRUE, accessFlags
/// KeyAccessFlags OPTIONAL, keyReference Reference OPTIONAL, startDate GeneralizedTime OPTIONAL, endDate [0]
/// GeneralizedTime OPTIONAL, algReference [1] SEQUENCE OF Reference OPTIONAL }
void ReadCommonKeyAttributes(Der& outer, Entry& entry) {
    Der in = outer.Inside(tag::Sequence, "CommonKeyAttributes");
    entry.id = Copy(in.Expect(tag::OctetString, "iD"));
    entry.usage = in.BitString(in.Expect(tag::BitString, "usage"), "usage");
    if (const auto native = in.Optional(tag::Boolean)) {
        entry.native = in.Boolean(*native, "native");
        if (entry.native) in.Fail("native given as its default");
    }
    if (const auto access = in.Optional(tag::BitString)) entry.accessFlags = in.BitString(*access, "accessFlags");
    if (in.PeekTag() == tag::Integer) entry.keyReference = in.Integer("keyReference");
    in.Optional(tag::GeneralizedTime);
    in.Optional(tag::Context);
    in.Optional(tag::ConstructedContext | 1);
    in.ExpectEnd();
}

/// The subclass attributes [0] and the type attributes [1] of a PKCS15Object, whose class attributes are read.
void ReadSubclassAndType(Der& in, bool hasSubclass, const std::function<void(Der&)>& readType) {
    if (auto subclass = in.Optional(tag::ConstructedContext)) {
        if (!hasSubclass) in.Fail("subclass attributes in an object that has none");
        Der inside(*subclass, "subClassAttributes");
        inside.Expect(tag::Sequence, "their SEQUENCE");
        inside.ExpectEnd();
    }
    Der type = in.Inside(tag::ConstructedContext | 1, "typeAttributes");
    readType(type);
    type.ExpectEnd();
    in.ExpectEnd();
}

/// PrivateRSAKeyAttributes, PublicRSAKeyAttributes ::= SEQUENCE { value ObjectValue, modulusLength INTEGER, keyInfo
/// KeyInfo OPTIONAL }; their EC forms ::= SEQUENCE { value ObjectValue, keyInfo KeyInfo OPTIONAL }.
void ReadKeyType(Der& outer, Entry& entry, bool rsa) {
    Der in = outer.Inside(tag::Sequence, "key attributes");
    entry.value = ReadObjectValue(in);
    if (rsa) entry.modulusBits = in.Integer("modulusLength");
    if (!in.AtEnd()) in.Next();
    in.ExpectEnd();
}

Entry ReadKey(Der& in, const std::string& type, bool rsa) {
    Entry entry{.type = type};
    ReadCommonObjectAttributes(in, entry);
    ReadCommonKeyAttributes(in, entry);
    ReadSubclassAndType(in, true, [&](Der& attributes) { ReadKeyType(attributes, entry, rsa); });
    return entry;
}

/// CommonCertificateAttributes ::= SEQUENCE { iD Identifier, authority BOOLEAN DEFAULT FALSE, identifier
/// CredentialIdentifier OPTIONAL, certHash [0], trustedUsage [1], identifiers [2], implicitTrust [3] BOOLEAN DEFAULT
/// FALSE, ... all OPTIONAL }; X509CertificateAttributes ::= SEQUENCE { value ObjectValue, subject Name OPTIONAL,
/// issuer [0] Name OPTIONAL, serialNumber CertificateSerialNumber OPTIONAL }.
Entry ReadCertificate(Der& in) {
    Entry entry{.type = "X.509 certificate"};
    ReadCommonObjectAttributes(in, entry);
    Der common = in.Inside(tag::Sequence, "CommonCertificateAttributes");
    entry.id = Copy(common.Expect(tag::OctetString, "iD"));
    if (const auto authority = common.Optional(tag::Boolean)) {
        entry.authority = common.Boolean(*authority, "authority");
        if (!entry.authority) common.Fail("authority given as its default");
    }
    common.Optional(tag::Sequence);
    for (uint8_t last = 0; !common.AtEnd();) {
        const uint8_t number = common.PeekTag() & tag::HighTagNumber;
        if ((common.PeekTag() & tag::ClassOnly) != tag::Context || number < last)
            common.Fail("a field out of its order");
        last = static_cast<uint8_t>(number + 1);
        common.Next();
    }
    ReadSubclassAndType(in, true, [&](Der& attributes) {
        Der x509 = attributes.Inside(tag::Sequence, "X509CertificateAttributes");
        entry.value = ReadObjectValue(x509);
        x509.Optional(tag::Sequence);
        x509.Optional(tag::ConstructedContext);
        if (x509.PeekTag() == tag::Integer) x509.Next();
        x509.ExpectEnd();
    });
    return entry;
}

/// CommonDataObjectAttributes ::= SEQUENCE { applicationName Label OPTIONAL, applicationOID OBJECT IDENTIFIER
/// OPTIONAL }; an opaque object's type attributes are its ObjectValue.
Entry ReadData(Der& in) {
    Entry entry{.type = "opaque data"};
    ReadCommonObjectAttributes(in, entry);
    Der common = in.Inside(tag::Sequence, "CommonDataObjectAttributes");
    if (const auto name = common.Optional(tag::Utf8String)) entry.applicationName = Text(*name);
    common.Optional(tag::Oid);
    common.ExpectEnd();
    ReadSubclassAndType(in, false, [&](Der& attributes) { entry.value = ReadObjectValue(attributes); });
    return entry;
}

/// CommonAuthenticationObjectAttributes ::= SEQUENCE { authId Identifier OPTIONAL, authReference Reference OPTIONAL,
/// seIdentifier [0] Reference OPTIONAL }; PinAttributes ::= SEQUENCE { pinFlags PinFlags, pinType PinType, minLength
/// INTEGER, storedLength INTEGER, maxLength INTEGER OPTIONAL, pinReference [0] Reference DEFAULT 0, padChar OCTET
/// STRING (SIZE(1)) OPTIONAL, lastPinChange GeneralizedTime OPTIONAL, path Path OPTIONAL }
Entry ReadPin(Der& in) {
    Entry entry{.type = "PIN"};
    ReadCommonObjectAttributes(in, entry);
    Der common = in.Inside(tag::Sequence, "CommonAuthenticationObjectAttributes");
    if (const auto authId = common.Optional(tag::OctetString)) entry.authId = Copy(*authId);
    if (common.PeekTag() == tag::Integer) common.Integer("authReference");
    common.Optional(tag::Context);
    common.ExpectEnd();
    ReadSubclassAndType(in, false, [&](Der& attributes) {
        Der pin = attributes.Inside(tag::Sequence, "PinAttributes");
        entry.pinFlags = pin.BitString(pin.Expect(tag::BitString, "pinFlags"), "pinFlags");
        entry.pinType = pin.IntegerOf(pin.Expect(tag::Enumerated, "pinType"), "pinType");
        entry.minLength = pin.Integer("minLength");
        entry.storedLength = pin.Integer("storedLength");
        if (pin.PeekTag() == tag::Integer) entry.maxLength = pin.Integer("maxLength");
        if (const auto reference = pin.Optional(tag::Context)) {
            entry.pinReference = pin.IntegerOf(*reference, "pinReference");
            if (entry.pinReference == 0) pin.Fail("pinReference given as its default");
        }
        if (const auto pad = pin.Optional(tag::OctetString)) {
            if (pad->size() != 1) pin.Fail("a padChar that is not one byte");
            entry.padChar = (*pad)[0];
        }
        pin.Optional(tag::GeneralizedTime);
        if (pin.PeekTag() == tag::Sequence) ReadPath(pin);
        pin.ExpectEnd();
    });
    return entry;
}

/// The CHOICE of each directory's objects that our cards can hold, by tag.
Entry ReadObject(Directory kind, Der& outer) {
    const uint8_t choice = outer.PeekTag();
    const bool plain = choice == tag::Sequence;
    // An alternative with a context tag is its PKCS15Object with the SEQUENCE's tag replaced.
    if (!plain && !IsConstructedContext(choice)) outer.Fail("an object where the tag is " + ToHex(Bytes{choice}));
    Der in(outer.Next().value, "entry " + ToHex(Bytes{choice}));
    const uint8_t alternative = choice & tag::HighTagNumber;
    switch (kind) {
        case Directory::PrivateKeys:
            if (plain) return ReadKey(in, "RSA private key", true);
            if (alternative == 0) return ReadKey(in, "EC private key", false);
            break;
        case Directory::PublicKeys:
            if (plain) return ReadKey(in, "RSA public key", true);
            if (alternative == 0) return ReadKey(in, "EC public key", false);
            break;
        case Directory::SecretKeys: {
            // genericSecretKey and the [n] of each cipher take GenericSecretKeyAttributes.
            Entry entry{.type = "secret key"};
            ReadCommonObjectAttributes(in, entry);
            ReadCommonKeyAttributes(in, entry);
            ReadSubclassAndType(in, true, [&](Der& attributes) {
                Der value = attributes.Inside(tag::Sequence, "SecretKeyAttributes");
                entry.value = ReadObjectValue(value);
                value.ExpectEnd();
            });
            return entry;
        }
        case Directory::Certificates:
        case Directory::TrustedCertificates:
            if (plain) return ReadCertificate(in);
            break;
        case Directory::Data:
            if (plain) return ReadData(in);
            break;
        case Directory::Pins:
            if (plain) return ReadPin(in);
            break;
    }
    outer.Fail("an alternative that this directory does not have: " + ToHex(Bytes{choice}));
}

std::string NameOf(Directory kind) {
    return "directory " + std::to_string(static_cast<int>(kind));
}

}  // namespace

std::map<Directory, Path> DecodeOdf(ByteView odf) {
    std::map<Directory, Path> directories;
    Der in(odf, "ODF");
    while (!in.AtEnd() && in.PeekTag() != 0x00) {
        const uint8_t choice = in.PeekTag();
        const auto kind = static_cast<Directory>(choice & tag::HighTagNumber);
        if (!IsConstructedContext(choice) || kind > Directory::Pins)
            in.Fail("a kind of objects where the tag is " + ToHex(Bytes{choice}));
        Der objects(in.Next().value, "ODF entry " + ToHex(Bytes{choice}));
        if (!directories.emplace(kind, ReadPath(objects)).second) in.Fail("a kind of objects named twice");
        objects.ExpectEnd();
    }
    return directories;
}

TokenInfo DecodeTokenInfo(ByteView encoded) {
    Der outer(encoded, "TokenInfo");
    Der in = outer.Inside(tag::Sequence, "its SEQUENCE");
    outer.ExpectEnd();
    TokenInfo info;
    info.version = in.Integer("version");
    info.serialNumber = Copy(in.Expect(tag::OctetString, "serialNumber"));
    if (const auto manufacturer = in.Optional(tag::Utf8String)) info.manufacturer = Text(*manufacturer);
    if (const auto label = in.Optional(tag::Context)) info.label = Text(*label);
    info.flags = in.BitString(in.Expect(tag::BitString, "tokenflags"), "tokenflags");
    in.Optional(tag::Sequence);
    in.Optional(tag::ConstructedContext | 1);
    if (auto algorithms = in.Optional(tag::ConstructedContext | 2)) {
        // AlgorithmInfo ::= SEQUENCE { reference Reference, algorithm INTEGER, parameters, supportedOperations
        // BIT STRING, algId OBJECT IDENTIFIER OPTIONAL, algRef Reference OPTIONAL }
        Der list(*algorithms, "supportedAlgorithms");
        while (!list.AtEnd()) {
            Der algorithm = list.Inside(tag::Sequence, "AlgorithmInfo");
            const uint32_t reference = algorithm.Integer("reference");
            info.algorithms.emplace_back(reference, algorithm.Integer("algorithm"));
            algorithm.Next();
            algorithm.BitString(algorithm.Expect(tag::BitString, "supportedOperations"), "supportedOperations");
            algorithm.Optional(tag::Oid);
            if (algorithm.PeekTag() == tag::Integer) algorithm.Integer("algRef");
            algorithm.ExpectEnd();
        }
    }
    for (const uint8_t optional : {uint8_t{tag::Context | 3}, uint8_t{tag::Context | 4},
                                   uint8_t{tag::ConstructedContext | 5}, tag::PrintableString}) {
        in.Optional(optional);
    }
    in.ExpectEnd();
    return info;
}

Entry DecodeEntry(Directory kind, ByteView der) {
    Der in(der, NameOf(kind));
    Entry entry = ReadObject(kind, in);
    in.ExpectEnd();
    return entry;
}

std::vector<Entry> DecodeDirectory(Directory kind, ByteView content) {
    std::vector<Entry> entries;
    Der in(content, NameOf(kind));
    while (!in.AtEnd() && in.PeekTag() != 0x00) entries.push_back(ReadObject(kind, in));
    for (const uint8_t filling : in.Rest()) {
        if (filling != 0x00) in.Fail("an object after the filling");
    }
    return entries;
}

}  // namespace sim::iso7816_15
