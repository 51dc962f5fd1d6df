/*
 * Converts a GeneralNames value to and from separate lists, one for each kind of name. Decode
 * passes each component to DecodeName, which picks the list by tag, and Encode walks the lists to
 * build a new SEQUENCE. Names that are themselves structures are kept as DER and decoded again
 * when they are nested into the output. Decoding adds to the model and never clears it, so several
 * values can be gathered in one object.
 */
#include "manager/certificates/general_names.h"

#include "lib/core/conversions.h"
#include "lib/x509/x509_extension.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/oids.h"

using namespace tul;

namespace {

// The constructed bit is part of each constant: otherName is A0, while dNSName is 82. A
// directoryName is a CHOICE, which can't be tagged implicitly, so its [4] wraps a complete Name.
constexpr uint8_t kOtherName = tag::ContextConstructed(0);
constexpr uint8_t kRfc822Name = tag::Context(1);
constexpr uint8_t kDnsName = tag::Context(2);
constexpr uint8_t kDirectoryName = tag::ContextConstructed(4);
constexpr uint8_t kEdiPartyName = tag::ContextConstructed(5);
constexpr uint8_t kUri = tag::Context(6);
constexpr uint8_t kIpAddress = tag::Context(7);
constexpr uint8_t kRegisteredId = tag::Context(8);

constexpr uint8_t kNameAssigner = tag::ContextConstructed(0);
constexpr uint8_t kPartyName = tag::ContextConstructed(1);

BERCoder EncodeOtherName(const zrOtherName& name) {
    return ber::Constructed(kOtherName, BERCoder(tag::Oid, name.oid),
                            ber::Explicit(0, ber::OctetString(AsBytes(name.value))));
}

// Both parts are DirectoryStrings, again a CHOICE, so each gets an explicit wrapper around its
// stored DER.
BERCoder EncodeEdiPartyName(const zrEdiPartyName& name) {
    BERCoder element(kEdiPartyName);
    if (!name.nameAssigner.empty())
        element.append(ber::Constructed(kNameAssigner, BERCoder::Decode(name.nameAssigner)));
    element.append(ber::Constructed(kPartyName, BERCoder::Decode(name.partyName)));
    return element;
}

zrEdiPartyName DecodeEdiPartyName(const BERCoder& element) {
    zrEdiPartyName name;
    for (const BERCoder& part : element) {
        // Element 0 is the string inside the explicit wrapper. A part that is absent leaves its
        // field empty.
        if (part.getTag() == kNameAssigner) name.nameAssigner = part[0].Export();
        if (part.getTag() == kPartyName) name.partyName = part[0].Export();
    }
    return name;
}

}  // namespace

void zrGeneralNames::AddOtherName(std::string_view dottedOid, std::string_view value) {
    otherNames_.push_back({zrCert::TextToOid(dottedOid), std::string(value)});
}

bool zrGeneralNames::IsEmpty() const {
    return otherNames_.empty() && rfc822Names_.empty() && dnsNames_.empty() && directoryNames_.empty() &&
           ediPartyNames_.empty() && uris_.empty() && ipAddresses_.empty() && registeredIds_.empty();
}

// Names come out grouped by kind, so encoding a decoded value can change their order. Within a
// kind the order stays.
Blob zrGeneralNames::Encode() const {
    BERCoder names = ber::Sequence();
    for (const auto& name : otherNames_) names.append(EncodeOtherName(name));
    for (const auto& name : rfc822Names_) names.append(BERCoder(kRfc822Name, AsBytes(name)));
    for (const auto& name : dnsNames_) names.append(BERCoder(kDnsName, AsBytes(name)));
    for (const auto& name : uris_) names.append(BERCoder(kUri, AsBytes(name)));
    for (const auto& name : directoryNames_) names.append(ber::Constructed(kDirectoryName, BERCoder::Decode(name)));
    for (const auto& name : ediPartyNames_) {
        // The partyName is mandatory in the standard, so an entry without one is left out.
        if (!name.partyName.empty()) names.append(EncodeEdiPartyName(name));
    }
    for (const auto& name : ipAddresses_) names.append(BERCoder(kIpAddress, name));
    for (const auto& name : registeredIds_) names.append(BERCoder(kRegisteredId, name));
    return names.Export();
}

X509Extension zrGeneralNames::ToSubjectAltName() const {
    return {zrCert::TextToOid(extension_oid::SubjectAltName), Encode(), true};
}

void zrGeneralNames::Decode(const BERCoder& names) {
    for (const BERCoder& name : names) DecodeName(name);
}

void zrGeneralNames::DecodeBlob(ByteView der) {
    // No bytes stand for no names here, and the decoder isn't called for them.
    if (!der.empty()) Decode(BERCoder::Decode(der));
}

zrGeneralNames zrGeneralNames::FromSequence(const BERCoder& names) {
    zrGeneralNames model;
    model.Decode(names);
    return model;
}

void zrGeneralNames::DecodeName(const BERCoder& name) {
    // The whole first octet is compared, with class and constructed bit. 82 0B followed by
    // "example.com" goes to the DNS names, while A2 matches nothing. There is no default, so
    // x400Address, A3, and other tags are skipped without an error.
    switch (name.getTag().FirstOctet()) {
        case kOtherName:
            // The OID goes to dotted text and back to octets in AddOtherName, so octets that are
            // no OID throw before anything is added.
            return AddOtherName(zrCert::OidToText(name[0].getValue()), blob2hex(name[1].Export()));
        case kRfc822Name:
            return AddRfc822Name(AsText(name.getValue()));
        case kDnsName:
            return AddDNSName(AsText(name.getValue()));
        case kDirectoryName:
            return directoryNames_.push_back(name[0].Export());
        case kEdiPartyName:
            return ediPartyNames_.push_back(DecodeEdiPartyName(name));
        case kUri:
            return AddURI(AsText(name.getValue()));
        case kIpAddress:
            // The octets are stored as they stand, with no check of their number.
            return ipAddresses_.push_back(name.getValue());
        case kRegisteredId:
            return registeredIds_.push_back(name.getValue());
    }
}
