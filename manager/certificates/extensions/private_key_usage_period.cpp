/*
 * Converts the private key usage period between its DER form and two optional dates, and renders
 * them. Both times carry implicit tags, which DecodeTime and EncodeTime exchange for the
 * GeneralizedTime tag that Date works with. Each end of the period is handled on its own, so
 * either may be absent.
 */
#include "manager/certificates/extensions/private_key_usage_period.h"

#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace PrivateKeyUsagePeriodLabels;

namespace {

constexpr uint8_t kNotBeforeTag = tag::Context(0);
constexpr uint8_t kNotAfterTag = tag::Context(1);

// An implicit tag replaces the original one, so the universal tag has to be put back before Date
// can read the element: 80 0F and 15 characters become 18 0F and the same characters.
Date DecodeTime(const BERCoder& element) {
    return Date(Retagged(element, tag::GeneralizedTime).Export());
}

// The reverse of DecodeTime: the date's own DER is decoded into an element, and only its tag
// changes.
BERCoder EncodeTime(const Date& date, uint8_t implicitTag) {
    return Retagged(BERCoder::Decode(date.ExportGeneralizedTime()), implicitTag);
}

}  // namespace

zrPrivateKeyUsagePeriod::zrPrivateKeyUsagePeriod()
    : zrVirtualExt(extension_oid::PrivateKeyUsagePeriod, CertificateFieldNames::kPrivateKeyUsagePeriod) {}

void zrPrivateKeyUsagePeriod::Parse(const BERCoder& value) {
    // Parts are recognized by tag, not by position. Other tags are skipped, and a repeated one
    // overwrites the earlier date.
    for (const BERCoder& part : Tagged(value, tag::Sequence)) {
        if (part.getTag() == kNotBeforeTag) notBefore_ = DecodeTime(part);
        if (part.getTag() == kNotAfterTag) notAfter_ = DecodeTime(part);
    }
}

BERCoder zrPrivateKeyUsagePeriod::Build() const {
    BERCoder value = ber::Sequence();
    // The standard's SEQUENCE has notBefore first, so the order of these two lines matters.
    if (notBefore_) value.append(EncodeTime(*notBefore_, kNotBeforeTag));
    if (notAfter_) value.append(EncodeTime(*notAfter_, kNotAfterTag));
    return value;
}

std::string zrPrivateKeyUsagePeriod::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    if (notBefore_) text += LabelledLines(prefix, kNotBefore[language], zrCert::DateToText(*notBefore_));
    if (notAfter_) text += LabelledLines(prefix, kNotAfter[language], zrCert::DateToText(*notAfter_));
    return text;
}

zrFieldRows zrPrivateKeyUsagePeriod::Rows(int level) const {
    zrFieldRows rows;
    if (notBefore_) AddLabelledRows(rows, level, kNotBefore.English(), zrCert::DateToText(*notBefore_));
    if (notAfter_) AddLabelledRows(rows, level, kNotAfter.English(), zrCert::DateToText(*notAfter_));
    return rows;
}
