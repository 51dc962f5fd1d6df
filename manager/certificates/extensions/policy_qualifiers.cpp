/*
 * Decodes the qualifiers of one certificate policy and renders them as text or as rows. Decode
 * stores the raw bytes, then hands each qualifier to ParseQualifier, which sorts it by OID into
 * the CPS URI, the user notice or the map of other types. Both output methods test for an empty
 * model first, then for a failed decode, and only then show the parts. Rows are in English, while
 * the text follows the caller's language.
 */
#include "manager/certificates/extensions/policy_qualifiers.h"

#include "lib/core/conversions.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace PolicyQualifierLabels;

namespace {

constexpr auto kCpsQualifier = "1.3.6.1.5.5.7.2.1";
constexpr auto kUserNoticeQualifier = "1.3.6.1.5.5.7.2.2";

}  // namespace

void zrPolicyQualifiers::Decode(const Blob& der) {
    // Stored before decoding starts, so that the output methods have the bytes to show after a
    // failure.
    value_ = der;
    try {
        const BERCoder qualifiers = BERCoder::Decode(der);
        for (const BERCoder& qualifier : Tagged(qualifiers, tag::Sequence)) ParseQualifier(qualifier);
    } catch (const Exception&) {
        // Shown in hexadecimal, as the bytes stand.
        decodeFailed_ = true;
    }
}

void zrPolicyQualifiers::ParseQualifier(const BERCoder& qualifier) {
    // The id is in contents octets, so the dotted constants are converted before the comparison.
    const Blob& id = LeadingOid(qualifier);
    if (id == zrCert::TextToOid(kCpsQualifier)) {
        // Only the contents are taken, whatever string type carries them. A second CPS qualifier
        // replaces the first.
        cpsUri_ = blob2string(qualifier[1].getValue());
    } else if (id == zrCert::TextToOid(kUserNoticeQualifier)) {
        ParseUserNotice(qualifier[1]);
    } else {
        // If an OID occurs twice, the last value stays.
        others_.insert_or_assign(id, qualifier[1].getValue());
    }
}

void zrPolicyQualifiers::ParseUserNotice(const BERCoder& notice) {
    RequireWellFormed(notice.isConstructed());
    // Both parts of a notice are optional, so position alone doesn't identify them. The reference
    // is a SEQUENCE and the explicit text is a string, which lets the tag decide. With a lone
    // UTF8String, element 0 goes to text and reference stays null.
    const BERCoder* reference = nullptr;
    const BERCoder* text = nullptr;
    for (size_t i = 0; i < std::min<size_t>(notice.getSize(), 2); ++i) {
        // A reference to the chosen pointer, so the assignment below sets reference or text
        // itself. The first element of each sort wins.
        const BERCoder*& part = notice[i].getTag() == tag::Sequence ? reference : text;
        if (!part) part = &notice[i];
    }
    if (text) explicitText_ = text->Export();
    if (reference) {
        // The organization is kept with its tag, because DecodeAsnString needs the string type to
        // read the characters.
        organization_ = (*reference)[0].Export();
        noticeNumber_ = (*reference)[1][0].getValue();
    }
}

std::string zrPolicyQualifiers::GetText(const std::string& prefix, NameLanguage language) const {
    // This test comes first, so a failed decode that kept nothing gives no text. A caller tells
    // that case apart with DecodeFailed.
    if (IsEmpty()) return {};
    if (decodeFailed_) return blob2hex(value_);

    const std::string inner = Indented(prefix);
    std::string text;
    if (!cpsUri_.empty()) text += Line(prefix, kCpsUri[language] + ": " + UncutText(cpsUri_));
    if (HasUserNotice()) text += Line(prefix, kUserNotice[language]);
    if (!explicitText_.empty())
        text += LabelledLines(inner, kExplicitText[language], zrCert::DecodeAsnString(explicitText_));
    if (!organization_.empty()) {
        text += LabelledLines(inner, kOrganization[language], zrCert::DecodeAsnString(organization_));
        // The number is shown as its octets in hexadecimal, so notice number 10 appears as 0A.
        text += LabelledLines(inner, kNoticeNumbers[language], blob2hex(noticeNumber_));
    }
    if (!others_.empty()) text += Line(prefix, kOtherQualifiers[language]);
    // The map sorts by OID octets, so the order can differ from that in the certificate.
    for (const auto& [id, value] : others_) {
        text += LabelledLines(inner, kOtherQualifier[language], kQualifierId[language] + ": " + zrCert::OidToText(id));
        text += Line(Indented(inner), blob2hex(value));
    }
    return text;
}

void zrPolicyQualifiers::AddFieldRows(int level, zrFieldRows& rows) const {
    if (IsEmpty()) return;
    if (decodeFailed_) return rows.push_back({level, blob2hex(value_)});

    if (!cpsUri_.empty()) AddLabelledRows(rows, level, kCpsUri.English(), UncutText(cpsUri_));
    if (HasUserNotice()) rows.push_back({level, kUserNotice.English()});
    if (!explicitText_.empty())
        AddLabelledRows(rows, level + 2, kExplicitText.English(), zrCert::DecodeAsnString(explicitText_));
    if (!organization_.empty()) {
        AddLabelledRows(rows, level + 2, kOrganization.English(), zrCert::DecodeAsnString(organization_));
        AddLabelledRows(rows, level + 4, kNoticeNumbers.English(), blob2hex(noticeNumber_));
    }
    if (!others_.empty()) rows.push_back({level, kOtherQualifiers.English()});
    for (const auto& [id, value] : others_) {
        AddLabelledRows(rows, level + 1, kOtherQualifier.English(), kQualifierId.English());
        AddLabelledRows(rows, level + 3, zrCert::OidToText(id), blob2hex(value));
    }
}
