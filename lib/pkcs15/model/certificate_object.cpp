/*
 * Reads and writes the DER form of certificate objects and keeps each name twice, as its parts and
 * as a readable text. The type taken from the outer tag decides how the attributes after the value
 * are understood, since the same encoding means different things in an X.509 and in an attribute
 * certificate. The setters fill the names from DER, and Export prefers the parts to the text.
 */
#include "lib/pkcs15/model/certificate_object.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr uint8_t kCommonName[] = {0x55, 0x04, 0x03};

// Joins the values from last to first, each followed by a space: parts A, B, C give "C B A ". It
// appends to the text, so a caller that wants to replace a name has to clear it first.
void ReadName(const BERCoder& element, PKCS15Name& name, Blob& text) {
    PKCS15CommonObjectAttributes::ImportName(element, name);
    for (auto pair = name.rbegin(); pair != name.rend(); ++pair) text += pair->second + Blob(" ");
}

void AssignName(const Blob& der, PKCS15Name& name, Blob& text) {
    name.clear();
    text.clear();
    // DER that gives no parts is kept whole as the text, so the name isn't lost; OptionalName then
    // writes it as a single common name.
    Tolerate([&] { ReadName(BERCoder::Decode(der), name, text); });
    if (name.empty()) text = der;
}

/// No bytes for a name that has neither a text nor more than one part.
Blob OptionalName(const PKCS15Name& name, const Blob& text) {
    if (text.empty() && name.size() <= 1) return {};
    return PKCS15CommonObjectAttributes::ExportName(name.empty() ? PKCS15Name{{Blob(kCommonName), text}} : name);
}

}  // namespace

void PKCS15CertificateObject::Import(const Blob& der) {
    constexpr auto kWrongTag = "PKCS15CertificateObject::Import: wrong tag";

    const BERCoder object = BERCoder::Decode(der);
    Expect(IsAlternative(object, 5), "PKCS15CertificateObject::Import: Unknown Certificate type");
    certType = static_cast<Type>(TagOf(object));
    PKCS15CommonObjectAttributes::Import(object[0].Export());

    Expect(object.getSize() >= 2, "PKCS15CertificateObject::Import: coder size");
    Expect(IsSequence(object[1]), kWrongTag);
    ReadFields(object[1], {{tag::OctetString, iD}, {tag::Boolean, authority}});
    // An object without type attributes is accepted and leaves the value unread.
    if (object.getSize() == 2) return;

    Expect(IsExplicit(1, object[2]), kWrongTag);
    const BERCoder& attributes = object[2][0];
    Expect(IsSequence(attributes), "PKCS15CertificateObject::Import: coding typeAttributes error");
    value.Import(attributes[0].Export());
    // The other types keep only their value; further attributes are skipped.
    if (certType != Type::X509 && certType != Type::X509Attribute) return;
    for (size_t i = 1; i < attributes.getSize(); ++i) ImportTypeAttribute(attributes[i]);
}

// Goes by the tag and not by position. A plain sequence is the subject of an X.509 certificate but
// the issuer of an attribute certificate, and tag 0 holds the issuer of the former and the
// attribute type of the latter.
void PKCS15CertificateObject::ImportTypeAttribute(const BERCoder& attribute) {
    const bool x509 = certType == Type::X509;
    ReadField(attribute, {{tag::Integer, serialNumber}});
    if (IsSequence(attribute)) ReadName(attribute, x509 ? subject : issuer, x509 ? subjectText : issuerText);
    if (!IsExplicit(0, attribute) || !IsSequence(attribute[0])) return;
    if (x509) {
        ReadName(attribute[0], issuer, issuerText);
    } else {
        attrType = attribute[0][0].getValue();
    }
}

void PKCS15CertificateObject::SetSubject(const Blob& der) {
    AssignName(der, subject, subjectText);
}

void PKCS15CertificateObject::SetIssuer(const Blob& der) {
    AssignName(der, issuer, issuerText);
}

Blob PKCS15CertificateObject::Export() const {
    return MakeTLV(static_cast<uint8_t>(certType),
                   PKCS15CommonObjectAttributes::Export() +
                       Sequence(MakeTLV(tag::OctetString, iD) + Optional(tag::Boolean, authority)) +
                       Explicit(1, Sequence(ExportTypeAttributes())));
}

Blob PKCS15CertificateObject::ExportTypeAttributes() const {
    Blob attributes = value.Export() + OptionalName(subject, subjectText);
    if (certType == Type::X509Attribute && !issuerText.empty()) attributes += OptionalName(issuer, issuerText);
    attributes += Optional(tag::Integer, serialNumber);
    if (certType == Type::X509) attributes += Optional(tag::ContextConstructed(0), OptionalName(issuer, issuerText));
    if (!attrType.empty()) attributes += Explicit(0, Sequence(MakeTLV(tag::OctetString, attrType)));
    return attributes;
}

}  // namespace tul
