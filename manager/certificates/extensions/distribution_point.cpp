/*
 * Takes one distribution point apart into name, reasons and CRL issuer, each optional, and puts
 * them together again in that order. The name and the issuer stay encoded until Text or Rows
 * renders them, so malformed general names surface there, and the base class then falls back to
 * hexadecimal. Parse skips elements with other tags, so they are absent from what Build writes.
 */
#include "manager/certificates/extensions/distribution_point.h"

#include "lib/core/conversions.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace DistributionPointLabels;

namespace {

constexpr uint8_t kNameTag = tag::ContextConstructed(0);
constexpr uint8_t kReasonsTag = tag::Context(1);
constexpr uint8_t kCrlIssuerTag = tag::ContextConstructed(2);

/// The bytes of the flags, without the count of unused bits.
std::string ReasonsValue(const zrBitset& reasons) {
    // The first octet of a BIT STRING's contents counts unused bits: 05 60 shows as 60, with bits
    // 1 and 2 set.
    return blob2hex(zrBitset2blob(reasons).slice(1));
}

}  // namespace

zrDistributionPoint::zrDistributionPoint() : zrVirtualExt(extension_oid::CrlDistributionPoints, {"", ""}) {}

void zrDistributionPoint::Parse(const BERCoder& value) {
    for (const BERCoder& part : Tagged(value, tag::Sequence)) {
        // The tag is explicit because the name is a CHOICE, so the element inside is stored and
        // Build wraps it again.
        if (part.getTag() == kNameTag) name_.Set(part[0].Export());
        // The tag replaces that of the BIT STRING, so the contents start with the count of unused
        // bits.
        if (part.getTag() == kReasonsTag) zrBlob2bitset(part.getValue(), reasons_);
        if (part.getTag() == kCrlIssuerTag) crlIssuer_ = part;
    }
}

BERCoder zrDistributionPoint::Build() const {
    BERCoder value = ber::Sequence();
    if (!name_.IsAbsent()) value.append(ber::Constructed(kNameTag, BERCoder::Decode(name_.GetEncoding())));
    if (HasReasons()) value.append(BERCoder(kReasonsTag, zrBitset2blob(reasons_)));
    if (crlIssuer_) value.append(*crlIssuer_);
    return value;
}

std::string zrDistributionPoint::Text(const std::string& prefix, NameLanguage language) const {
    std::string text = name_.GetText(prefix, language);
    if (HasReasons()) text += Line(prefix, kReasonCode[language].append(kIndentStep) + ReasonsValue(reasons_));
    for (const NamePair& reason : NamesOfSetBits(reasons_, ReasonFlagNames))
        text += Line(Indented(prefix), reason[language]);
    if (crlIssuer_) {
        text += Line(prefix, kCrlIssuer[language]);
        text += zrGeneralNames::FromSequence(*crlIssuer_).ToText(Indented(prefix), language);
    }
    return text;
}

zrFieldRows zrDistributionPoint::Rows(int level) const {
    zrFieldRows rows;
    name_.AddFieldRows(level, rows);
    // From level 0, the label is at 0, the hexadecimal value at 1 and the names of the reasons at
    // 2.
    if (HasReasons()) AddLabelledRows(rows, level, kReasonCode.English(), ReasonsValue(reasons_));
    for (const NamePair& reason : NamesOfSetBits(reasons_, ReasonFlagNames))
        rows.push_back({level + 2, reason.English()});
    if (crlIssuer_) {
        rows.push_back({level + 1, kCrlIssuer.English()});
        zrGeneralNames::FromSequence(*crlIssuer_).AddFieldRows(level + 2, rows);
    }
    return rows;
}
