#include "sim/java/vendor_layouts.h"

#include "sim/java/vendor_applet.h"

namespace sim::java {
namespace {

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

constexpr std::string_view kPkcs15Aid = "a000000063504b43532d3135";
constexpr size_t kObjectDirectorySize = 300;

Access User() {
    return Access::After({VendorApplet::kUserPin});
}

File PublicFile(uint16_t id, Bytes content) {
    const Access userOrSo = Access::After({VendorApplet::kUserPin, VendorApplet::kSoPin});
    return File::Transparent(id, std::move(content), Access::Always(), userOrSo);
}

Bytes Small(uint32_t tag, size_t number) {
    return Tlv(tag, Bytes{static_cast<uint8_t>(number)});
}

Bytes PinObject(std::string_view label, uint8_t reference, std::string_view pinFlags, const Pin& pin) {
    constexpr size_t kAsciiNumeric = 1;
    const Bytes privateAndModifiable = Tlv(kBitString, Hex("06c0"));
    const Bytes attributes = Tlv(
        kSequence, {Tlv(kBitString, Hex(pinFlags)), Small(kEnumerated, kAsciiNumeric), Small(kInteger, pin.minLength),
                    Small(kInteger, pin.maxLength), Small(kInteger, pin.maxLength), Small(kContext, reference)});
    return Tlv(kSequence, {Tlv(kSequence, {Tlv(kUtf8String, Ascii(label)), privateAndModifiable}),
                           Tlv(kSequence, Small(kOctetString, reference)), Tlv(kConstructedContext + 1, attributes)});
}

Bytes Pkcs15TokenInfo() {
    const Bytes loginRequiredAndRandom = Tlv(kBitString, Hex("0560"));
    return Tlv(kSequence, {Small(kInteger, 0), Small(kOctetString, 0), loginRequiredAndRandom});
}

}  // namespace

File Pkcs15Directory(const Pin& user, const Pin& so) {
    using namespace pkcs15_file;
    constexpr std::pair<uint32_t, uint16_t> kOdfEntries[] = {{0, kPrKdf}, {1, kPuKdf}, {3, kSkdf},
                                                             {4, kCdf},   {7, kDodf},  {8, kAodf}};
    constexpr std::string_view kInitialisedPin = "0388";
    constexpr std::string_view kInitialisedUnblockingSoPin = "008b";

    File directory = File::Directory(kApplication, User(), Hex(kPkcs15Aid));
    Bytes odf;
    for (const auto& [choice, id] : kOdfEntries) {
        Append(odf, Tlv(kConstructedContext + choice, Tlv(kSequence, Tlv(kOctetString, BigEndian16(id)))));
        if (id != kAodf) directory.children.push_back(PublicFile(id, Bytes(kObjectDirectorySize)));
    }
    const Bytes aodf = Join({PinObject("User PIN", VendorApplet::kUserPin, kInitialisedPin, user),
                             PinObject("SO PIN", VendorApplet::kSoPin, kInitialisedUnblockingSoPin, so)});
    directory.children.insert(
        directory.children.end(),
        {PublicFile(kAodf, aodf), PublicFile(kOdf, odf), PublicFile(kTokenInfo, Pkcs15TokenInfo()),
         File::Directory(kCertificateValues, User()), File::Directory(kDataValues, User())});
    return directory;
}

File ZrDirectory(const Pin& user, const Pin& so) {
    constexpr size_t kDirectorySize = 80 * 6;
    constexpr size_t kTokenInfoSize = 192;
    constexpr size_t kSpareByte = 15;

    Bytes entries = Hex("06 00 0002 0000");  // the token information, in record 2
    entries.resize(kDirectorySize);
    const Bytes noText = Tlv(kOctetString, Bytes{});
    Bytes tokenInfo = Tlv(kSequence, {noText, noText, Small(kOctetString, user.maxLength),
                                      Small(kOctetString, user.minLength), Small(kOctetString, kSpareByte),
                                      Small(kOctetString, so.maxLength), Small(kOctetString, so.minLength)});
    tokenInfo.resize(kTokenInfoSize);

    File directory = File::Directory(zr_file::kApplication, User());
    directory.children = {PublicFile(zr_file::kDirectory, entries), PublicFile(zr_file::kTokenInfo, tokenInfo)};
    return directory;
}

}  // namespace sim::java
