/*
 * Maps the OID of a policy to the DER of its qualifiers, and writes or shows the policies from
 * that map. Parse leaves the qualifiers undecoded; Text and Rows hand them to a zrPolicyQualifiers
 * when they render, and Build puts them back in place. Because the map sorts by OID, the order of
 * the source is lost when the value is encoded again.
 */
#include "manager/certificates/extensions/certificate_policies.h"

#include "lib/core/conversions.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/extensions/policy_qualifiers.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace CertificatePoliciesLabels;

namespace {

zrPolicyQualifiers QualifiersOf(const Blob& der) {
    zrPolicyQualifiers qualifiers;
    qualifiers.Decode(der);
    return qualifiers;
}

}  // namespace

zrCertificatePolicies::zrCertificatePolicies()
    : zrVirtualExt(extension_oid::CertificatePolicies, CertificateFieldNames::kCertificatePolicies,
                   Criticality::Critical) {}

void zrCertificatePolicies::Parse(const BERCoder& value) {
    // Checks the whole list before the old policies are cleared, so a malformed value leaves the
    // earlier ones in place.
    RequireWellFormed(SequenceOfTypedEntries(value).getSize() > 0);
    policies_.clear();
    // A repeated OID keeps the qualifiers of its last entry. An entry without exactly two elements
    // is stored with no qualifiers.
    for (const BERCoder& policy : value)
        policies_[LeadingOid(policy)] = policy.getSize() == 2 ? policy[1].Export() : Blob();
}

BERCoder zrCertificatePolicies::Build() const {
    BERCoder value = ber::Sequence();
    for (const auto& [oid, qualifiers] : policies_) {
        // append returns the element inside value, so the qualifiers added next land in this
        // policy.
        BERCoder& policy = value.append(ber::Sequence(BERCoder(tag::Oid, oid)));
        if (!qualifiers.empty()) policy.append(BERCoder::Decode(qualifiers));
    }
    return value;
}

std::string zrCertificatePolicies::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    for (const auto& [oid, qualifiers] : policies_) {
        text += LabelledLines(prefix, kPolicy[language], zrCert::OidToText(oid));
        if (!qualifiers.empty()) {
            text += Line(Indented(prefix), kQualifiers[language]);
            text += QualifiersOf(qualifiers).GetText(Indented(prefix, 2), language);
        }
        text += '\n';
    }
    return text;
}

zrFieldRows zrCertificatePolicies::Rows(int level) const {
    zrFieldRows rows;
    for (const auto& [oid, der] : policies_) {
        AddLabelledRows(rows, level, kPolicy.English(), zrCert::OidToText(oid));
        if (der.empty()) continue;
        rows.push_back({level + 2, kQualifiers.English()});
        const zrPolicyQualifiers qualifiers = QualifiersOf(der);
        qualifiers.AddFieldRows(level + 3, rows);
        // Puts the raw bytes under the heading when decoding gave nothing to show.
        if (qualifiers.DecodeFailed() && qualifiers.IsEmpty()) rows.push_back({level + 3, blob2hex(der)});
    }
    return rows;
}
