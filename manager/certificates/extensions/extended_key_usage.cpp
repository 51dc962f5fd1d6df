/*
 * Keeps the purposes as a list of OID contents octets, in the order read and with duplicates, and
 * pairs them with names when they are shown. Text and Rows both ask PurposeName, which looks
 * through the table kPurposes. A purpose missing there is still listed by its OID, with an empty
 * name.
 */
#include "manager/certificates/extensions/extended_key_usage.h"

#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;

namespace {

constexpr std::pair<std::string_view, NamePair> kPurposes[] = {
    {"2.5.29.37.0", ExtendedKeyUsageNames::kAny},
    {"1.3.6.1.5.5.7.3.1", ExtendedKeyUsageNames::kServerAuth},
    {"1.3.6.1.5.5.7.3.2", ExtendedKeyUsageNames::kClientAuth},
    {"1.3.6.1.5.5.7.3.3", ExtendedKeyUsageNames::kCodeSigning},
    {"1.3.6.1.5.5.7.3.4", ExtendedKeyUsageNames::kEmailProtection},
    {"1.3.6.1.5.5.7.3.8", ExtendedKeyUsageNames::kTimeStamping},
    {"1.3.6.1.5.5.7.3.9", ExtendedKeyUsageNames::kOcspSigning},
};

}  // namespace

zrExtendedKeyUsage::zrExtendedKeyUsage()
    : zrVirtualExt(extension_oid::ExtendedKeyUsage, CertificateFieldNames::kExtendedKeyUsage) {}

std::string zrExtendedKeyUsage::PurposeName(const Blob& oid, NameLanguage language) {
    for (const auto& [dotted, name] : kPurposes) {
        // The table holds dotted text, so it is converted for the comparison: 1.3.6.1.5.5.7.3.1
        // becomes 2B 06 01 05 05 07 03 01.
        if (zrCert::TextToOid(dotted) == oid) return name[language];
    }
    return {};
}

void zrExtendedKeyUsage::Parse(const BERCoder& value) {
    RequireWellFormed(Tagged(value, tag::Sequence).getSize() > 0);
    // Purposes are added as they are checked. If the third is no OID, the first two stay, so the
    // model is not empty and the base class shows the whole value in hexadecimal. A second Decode
    // adds to the list.
    for (const BERCoder& purpose : value) purposes_.push_back(Tagged(purpose, tag::Oid).getValue());
}

BERCoder zrExtendedKeyUsage::Build() const {
    BERCoder value = ber::Sequence();
    for (const Blob& oid : purposes_) value.append(BERCoder(tag::Oid, oid));
    return value;
}

std::string zrExtendedKeyUsage::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    for (const Blob& oid : purposes_) text += Line(prefix, zrCert::OidToText(oid) + ' ' + PurposeName(oid, language));
    return text;
}

zrFieldRows zrExtendedKeyUsage::Rows(int level) const {
    zrFieldRows rows;
    for (const Blob& oid : purposes_) {
        AddLabelledRows(rows, level, zrCert::OidToText(oid), PurposeName(oid, NameLanguage::English));
    }
    return rows;
}
