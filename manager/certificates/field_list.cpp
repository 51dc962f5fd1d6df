/*
 * Builds the list of fields that the certificate viewer shows, each with a short value and detail
 * rows. GetFieldList adds the basic fields, then one field for each extension, then the
 * algorithms, fingerprints and the Base64 form. ExtensionField looks an extension up by OID in
 * kKnownExtensions and calls the function found there, which fills in the rows and sometimes the
 * short value. An extension that is unknown, or whose function throws, is shown in hexadecimal, so
 * one bad extension doesn't cost the rest of the list.
 */
#include <cstdio>

#include "lib/core/conversions.h"
#include "lib/core/text.h"
#include "lib/x509/x509_cert.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/attributes.h"
#include "manager/certificates/extensions/authority_information_access.h"
#include "manager/certificates/extensions/basic_constraints.h"
#include "manager/certificates/extensions/certificate_policies.h"
#include "manager/certificates/extensions/distribution_point.h"
#include "manager/certificates/extensions/extended_key_usage.h"
#include "manager/certificates/extensions/key_identifier.h"
#include "manager/certificates/extensions/key_usage.h"
#include "manager/certificates/extensions/name_constraints.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/extensions/policy_constraints.h"
#include "manager/certificates/extensions/policy_mapping.h"
#include "manager/certificates/extensions/private_key_usage_period.h"
#include "manager/certificates/general_names.h"

using namespace tul;
using namespace CertificateFieldNames;

namespace {

/// In the list, for a value that only the details have room for.
constexpr auto kSeeDetails = "...";

// Adds to the rows already there, which lets DescribeDistributionPoints call it once for each
// point. A failed decode that left nothing in the model gets the value in hexadecimal instead.
void AddDecodedRows(zrVirtualExt& extension, const Blob& value, zrCertField& field) {
    extension.Decode(value);
    extension.AddFieldRows(0, field.rows);
    if (extension.DecodeFailed() && extension.IsEmpty()) field.rows.push_back({0, blob2hex(value)});
}

// Gives each extension class a plain function of the same signature, so that the table can hold
// its address. The class needs a default constructor and zrVirtualExt as its base.
template <class Extension>
void Describe(const Blob& value, zrCertField& field) {
    Extension extension;
    AddDecodedRows(extension, value, field);
}

void DescribeKeyUsage(const Blob& value, zrCertField& field) {
    zrKeyUsage usage;
    AddDecodedRows(usage, value, field);
    // Holds the 8 digits of a 32-bit mask and the closing zero. There is no prefix or padding: a
    // mask of 0xA0 gives "A0", and 6 gives "6".
    char mask[16];
    std::snprintf(mask, sizeof mask, "%X", usage.GetUsageMask());
    field.value = mask;
}

void DescribeSubjectKeyIdentifier(const Blob& value, zrCertField& field) {
    // The value is an OCTET STRING, and only its contents are the identifier. If decoding throws,
    // the short value is still kSeeDetails.
    field.value = blob2hex(BERCoder::Decode(value).getValue());
    field.rows = {{0, field.name}, {1, field.value}};
}

void DescribeAlternativeNames(const Blob& value, zrCertField& field) {
    zrGeneralNames names;
    names.DecodeBlob(value);
    names.AddFieldRows(0, field.rows);
}

void DescribeDistributionPoints(const Blob& value, zrCertField& field) {
    // Each point goes through a new model as DER of its own, and the rows gather in the same
    // field.
    for (const BERCoder& point : BERCoder::Decode(value)) Describe<zrDistributionPoint>(point.Export(), field);
}

// The function may replace the short value, which starts as kSeeDetails, and may throw.
struct KnownExtension {
    std::string_view oid;
    NamePair name;
    void (*describe)(const Blob& value, zrCertField& field);
};

// The OIDs are distinct, so the order of entries has no effect. A new entry is all that
// ExtensionField needs to show another extension decoded.
constexpr KnownExtension kKnownExtensions[] = {
    {extension_oid::AuthorityInfoAccess, kAuthorityInfoAccess, Describe<zrAuthorityInformationAccess>},
    {extension_oid::AuthorityKeyIdentifier, kAuthorityKeyIdentifier, Describe<zrKeyIdentifier>},
    {extension_oid::SubjectKeyIdentifier, kSubjectKeyIdentifier, DescribeSubjectKeyIdentifier},
    {extension_oid::KeyUsage, kKeyUsage, DescribeKeyUsage},
    {extension_oid::PrivateKeyUsagePeriod, kPrivateKeyUsagePeriod, Describe<zrPrivateKeyUsagePeriod>},
    {extension_oid::CertificatePolicies, kCertificatePolicies, Describe<zrCertificatePolicies>},
    {extension_oid::PolicyMappings, kPolicyMappings, Describe<zrPolicyMapping>},
    {extension_oid::SubjectAltName, kSubjectAltName, DescribeAlternativeNames},
    {extension_oid::IssuerAltName, kIssuerAltName, DescribeAlternativeNames},
    {extension_oid::SubjectDirectoryAttributes, kSubjectDirectoryAttributes, Describe<zrAttributes>},
    {extension_oid::BasicConstraints, kBasicConstraints, Describe<zrBasicConstraints>},
    {extension_oid::NameConstraints, kNameConstraints, Describe<zrNameConstrain>},
    {extension_oid::PolicyConstraints, kPolicyConstraints, Describe<zrPolicyConstraints>},
    {extension_oid::ExtendedKeyUsage, kExtendedKeyUsage, Describe<zrExtendedKeyUsage>},
    {extension_oid::CrlDistributionPoints, kCrlDistributionPoints, DescribeDistributionPoints},
    {extension_oid::FreshestCrl, CrlFieldNames::kFreshestCrl, DescribeDistributionPoints},
};

/// The dotted form; in hexadecimal if the octets are no OID.
std::string NameOfUnknown(const Blob& oid) {
    try {
        return zrCert::OidToText(oid);
    } catch (const Exception&) {
        // Octets that are no OID.
        return blob2hex(oid);
    }
}

zrCertField ExtensionField(const X509Extension& extension) {
    const zrFieldKind kind = extension.critical ? zrFieldKind::CriticalExtension : zrFieldKind::Extension;
    // Made before the lookup because both the fallback after an exception and the unknown
    // extension use it.
    const zrFieldRows hexadecimal{{0, blob2hex(extension.value)}};
    for (const KnownExtension& known : kKnownExtensions) {
        // The certificate holds contents octets and the table dotted text, hence the conversion.
        if (zrCert::TextToOid(known.oid) != extension.oid) continue;
        zrCertField field{known.name.English(), kSeeDetails, {}, kind};
        // The assignment in the handler replaces the rows, so those added before the exception
        // don't stay beside the hexadecimal form.
        try {
            known.describe(extension.value, field);
        } catch (const Exception&) {
            // Shown in hexadecimal, as the bytes stand.
            field.rows = hexadecimal;
        }
        return field;
    }
    return {NameOfUnknown(extension.oid), kSeeDetails, hexadecimal, kind};
}

// For values that fit in the list: the same text is also the only detail row.
zrCertField ShortField(const NamePair& name, zrFieldKind kind, const std::string& value) {
    return {name.English(), value, {{0, value}}, kind};
}

// Takes the name as a string, not a NamePair, since "Base64" has no pair.
zrCertField LongField(const std::string& name, zrFieldKind kind, const std::string& value) {
    return {name, kSeeDetails, {{0, value}}, kind};
}

// The names come in ISO 8859-1 and are converted before use, as the list and the details both take
// UTF-8. Only the details break the name at its commas.
zrCertField NameField(const NamePair& name, zrFieldKind kind, const std::string& latin1) {
    const std::string text = Latin1ToUtf8(latin1);
    return {name.English(), text, {{0, zrCert::BreakDNAtCommas(text)}}, kind};
}

}  // namespace

// The order of the calls is the order in the list, which doesn't follow the numbers of
// zrFieldKind: the extensions, 8 and 9, come before the public key algorithm, 7.
std::vector<zrCertField> zrCert::GetFieldList() const {
    using Kind = zrFieldKind;
    std::vector<zrCertField> fields;
    fields.push_back(ShortField(kVersion, Kind::Version, std::to_string(GetVersion())));
    fields.push_back(ShortField(kSerialNumber, Kind::SerialNumber, GetSerialNumberText(16)));
    fields.push_back(NameField(kIssuer, Kind::Issuer, GetIssuerText()));
    fields.push_back(NameField(kSubject, Kind::Subject, GetSubjectText()));
    fields.push_back(ShortField(kNotBefore, Kind::NotBefore, GetNotBeforeText()));
    fields.push_back(ShortField(kNotAfter, Kind::NotAfter, GetNotAfterText()));
    // An empty extension asks for the first one, and an empty OID in the result marks the end.
    // Each step passes the previous extension to find the next.
    for (auto extension = X509().GetNextExtension({}); !extension.oid.empty();
         extension = X509().GetNextExtension(extension)) {
        fields.push_back(ExtensionField(extension));
    }
    fields.push_back(ShortField(kPublicKeyAlgorithm, Kind::PublicKeyAlgorithm, GetPublicKeyText()));
    fields.push_back(ShortField(kSignatureAlgorithm, Kind::SignatureAlgorithm, GetSignatureAlgorithmText()));
    // The getter's result still goes through blob2hex, despite its name, to become readable text.
    fields.push_back(LongField(kFingerprintSha1.English(), Kind::Fingerprint, blob2hex(GetSHA1FingerprintText())));
    fields.push_back(LongField(kFingerprintMd5.English(), Kind::Fingerprint, blob2hex(GetMD5FingerprintText())));
    fields.push_back(LongField("Base64", Kind::Base64, blob2string(EncodeBase64(Export()))));
    return fields;
}
