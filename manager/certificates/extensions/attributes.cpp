/*
 * Holds the subject directory attributes as a map from the type's OID to the DER of its values.
 * Parse fills the map, Build writes it back, and Text and Rows show the values undecoded in
 * hexadecimal.
 */
#include "manager/certificates/extensions/attributes.h"

#include "lib/core/conversions.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using CertificateFieldNames::kOid;
using CertificateFieldNames::kValue;

zrAttributes::zrAttributes() : zrVirtualExt(extension_oid::SubjectDirectoryAttributes, {"", ""}) {}

void zrAttributes::Parse(const BERCoder& value) {
    // A type that occurs again replaces the earlier entry, so one entry per OID is left.
    for (const BERCoder& attribute : SequenceOfTypedEntries(value))
        attributes_[LeadingOid(attribute)] = attribute[1].Export();
}

BERCoder zrAttributes::Build() const {
    BERCoder value = ber::Sequence();
    // The map yields the types sorted by their octets, which may differ from the order read. The
    // stored values are a complete element and must be decoded before they can be nested.
    for (const auto& [type, values] : attributes_)
        value.append(ber::Sequence(BERCoder(tag::Oid, type), BERCoder::Decode(values)));
    return value;
}

std::string zrAttributes::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    for (const auto& [type, values] : attributes_) {
        text += LabelledLines(prefix, std::string(kOid), zrCert::OidToText(type));
        text += LabelledLines(prefix, kValue[language], blob2hex(values));
    }
    return text;
}

zrFieldRows zrAttributes::Rows(int level) const {
    zrFieldRows rows;
    for (const auto& [type, values] : attributes_) {
        AddLabelledRows(rows, level, std::string(kOid), zrCert::OidToText(type));
        // Rows use the English label, while Text follows the language asked for.
        AddLabelledRows(rows, level, kValue.English(), blob2hex(values));
    }
    return rows;
}
