/*
 * Reads, writes and shows the access descriptions of a certificate, which pair a method with a
 * location. Parse sorts them into CA issuers, OCSP and other methods, and Build, Text and Rows go
 * through these three groups in that same order. Locations stay encoded as general names until
 * zrGeneralNames turns them into text or rows.
 */
#include "manager/certificates/extensions/authority_information_access.h"

#include "lib/core/conversions.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace AuthorityInformationAccessLabels;

namespace {

constexpr auto kOcspMethod = "1.3.6.1.5.5.7.48.1";
constexpr auto kCaIssuersMethod = "1.3.6.1.5.5.7.48.2";

std::string LocationText(const std::string& prefix, const std::string& label, const BERCoder& location,
                         NameLanguage language) {
    return Line(prefix, label) + zrGeneralNames::FromName(location).ToText(Indented(prefix), language) + '\n';
}

void AddLocationRows(zrFieldRows& rows, int level, const std::vector<BERCoder>& locations) {
    // The label and the names below it share one level; callers pass a level deeper than that of
    // their group heading.
    for (const BERCoder& location : locations) {
        rows.push_back({level, kLocation.English()});
        zrGeneralNames::FromName(location).AddFieldRows(level, rows);
    }
}

}  // namespace

zrAuthorityInformationAccess::zrAuthorityInformationAccess()
    : zrVirtualExt(extension_oid::AuthorityInfoAccess, CertificateFieldNames::kAuthorityInfoAccess) {}

// The base class and the lists are ready once the delegated constructor returns. Virtual calls
// made by Decode from here reach this class's overrides, which they would not from the base
// class's constructor.
zrAuthorityInformationAccess::zrAuthorityInformationAccess(const Blob& der) : zrAuthorityInformationAccess() {
    Decode(der);
}

void zrAuthorityInformationAccess::Parse(const BERCoder& value) {
    for (const BERCoder& description : SequenceOfTypedEntries(value)) {
        const Blob& method = LeadingOid(description);
        // The method is held as contents octets, so the dotted constant is converted before the
        // comparison.
        if (method == zrCert::TextToOid(kCaIssuersMethod)) {
            caIssuers_.push_back(description[1]);
        } else if (method == zrCert::TextToOid(kOcspMethod)) {
            ocsp_.push_back(description[1]);
        } else {
            // The multimap keeps several locations for the same unknown method; a plain map would
            // drop all but the first.
            otherMethods_.emplace(method, description[1]);
        }
    }
}

// The order of the groups is fixed, so the result can differ from what was read: an OCSP entry
// that stood before a CA issuer comes out after it.
BERCoder zrAuthorityInformationAccess::Build() const {
    BERCoder value = ber::Sequence();
    for (const BERCoder& location : caIssuers_) value.append(ber::Sequence(ber::Oid(kCaIssuersMethod), location));
    for (const BERCoder& location : ocsp_) value.append(ber::Sequence(ber::Oid(kOcspMethod), location));
    // These methods are already contents octets and go into the element directly, whereas ber::Oid
    // above takes the dotted form.
    for (const auto& [method, location] : otherMethods_)
        value.append(ber::Sequence(BERCoder(tag::Oid, method), location));
    return value;
}

std::string zrAuthorityInformationAccess::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    // The heading appears once for the group, and not at all if the group is empty; the locations
    // follow with a label of their own.
    if (!caIssuers_.empty()) text += Line(prefix, kCaIssuers[language]);
    for (const BERCoder& location : caIssuers_) text += LocationText(prefix, kLocation[language], location, language);
    if (!ocsp_.empty()) text += LabelledLines(prefix, kAccessMethod[language], kOcsp[language]);
    for (const BERCoder& location : ocsp_) text += LocationText(prefix, kLocation[language], location, language);
    // Other methods have no group heading. Their label carries the OID as the hexadecimal of its
    // octets, not in dotted form.
    for (const auto& [method, location] : otherMethods_) {
        text +=
            LocationText(prefix, std::string(CertificateFieldNames::kOid) + ' ' + blob2hex(method), location, language);
    }
    return text;
}

zrFieldRows zrAuthorityInformationAccess::Rows(int level) const {
    zrFieldRows rows;
    if (!caIssuers_.empty()) rows.push_back({level, kCaIssuers.English()});
    AddLocationRows(rows, level + 1, caIssuers_);
    // OCSP takes two heading rows on the same level, the access method and its name, where the CA
    // issuers have one.
    if (!ocsp_.empty()) rows.insert(rows.end(), {{level, kAccessMethod.English()}, {level, kOcsp.English()}});
    AddLocationRows(rows, level + 1, ocsp_);
    for (const auto& [method, location] : otherMethods_) {
        AddLabelledRows(rows, level, kLocation.English(), blob2hex(method));
        // The method's OID stands on the outer level here, so its names go one level deeper, as
        // deep as those of the known methods.
        zrGeneralNames::FromName(location).AddFieldRows(level + 1, rows);
    }
    return rows;
}
