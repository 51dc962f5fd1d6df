/*
 * Converts policyMappings between its DER form and a list of OID pairs, and renders that list.
 * Parse feeds each pair through the public AddMapping, so decoded mappings and those added by a
 * caller end up in the same list. Build, Text and Rows walk it in that order.
 */
#include "manager/certificates/extensions/policy_mapping.h"

#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace PolicyMappingLabels;

namespace {

// Follows each mapping, the last one included.
constexpr auto kSeparator = "-----------------------";

}  // namespace

zrPolicyMapping::zrPolicyMapping()
    : zrVirtualExt(extension_oid::PolicyMappings, CertificateFieldNames::kPolicyMappings) {}

void zrPolicyMapping::Parse(const BERCoder& value) {
    for (const BERCoder& mapping : Tagged(value, tag::Sequence)) {
        // Both OIDs are kept as contents octets, without tag and length. If a mapping throws,
        // those before it are already in the list.
        AddMapping(LeadingOid(mapping), Tagged(mapping[1], tag::Oid).getValue());
    }
}

BERCoder zrPolicyMapping::Build() const {
    BERCoder value = ber::Sequence();
    for (const auto& [issuer, subject] : mappings_) {
        // The stored octets only need their tag and length back, so an OID is written just as it
        // was read.
        value.append(ber::Sequence(BERCoder(tag::Oid, issuer), BERCoder(tag::Oid, subject)));
    }
    return value;
}

std::string zrPolicyMapping::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    for (const auto& [issuer, subject] : mappings_) {
        text += LabelledLines(prefix, kIssuerPolicy[language], zrCert::OidToText(issuer));
        text += LabelledLines(prefix, kSubjectPolicy[language], zrCert::OidToText(subject));
        text += kSeparator;
    }
    return text;
}

zrFieldRows zrPolicyMapping::Rows(int level) const {
    zrFieldRows rows;
    for (const auto& [issuer, subject] : mappings_) {
        AddLabelledRows(rows, level, kIssuerPolicy.English(), zrCert::OidToText(issuer));
        AddLabelledRows(rows, level, kSubjectPolicy.English(), zrCert::OidToText(subject));
        rows.push_back({level, kSeparator});
    }
    return rows;
}
