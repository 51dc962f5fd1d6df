/*
 * Reads, writes and displays the two optional skip counts of policyConstraints. Parse fills
 * require_ and inhibit_, and the other methods only read them, taking a negative number as an
 * absent count. Text follows the caller's language, while Rows is in English.
 */
#include "manager/certificates/extensions/policy_constraints.h"

#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace PolicyConstraintsLabels;

namespace {

constexpr uint8_t kRequireTag = tag::Context(0);
constexpr uint8_t kInhibitTag = tag::Context(1);

}  // namespace

zrPolicyConstraints::zrPolicyConstraints()
    : zrVirtualExt(extension_oid::PolicyConstraints, CertificateFieldNames::kPolicyConstraints) {}

void zrPolicyConstraints::Parse(const BERCoder& value) {
    Tagged(value, tag::Sequence);
    size_t next = 0;
    // The index moves on only if the first count is present. In 30 03 81 01 00 element 0 has the
    // tag [1], so require_ stays -1, next stays 0 and inhibit_ becomes 0.
    if (value[next].getTag() == kRequireTag) require_ = ImplicitInteger(value[next++]);
    if (value[next].getTag() == kInhibitTag) inhibit_ = ImplicitInteger(value[next]);
}

BERCoder zrPolicyConstraints::Build() const {
    BERCoder value = ber::Sequence();
    // Zero is a real count, with which the constraint applies at once, so only negative values are
    // left out. Parse needs [0] to come before [1].
    if (require_ >= 0) value.append(BERCoder(kRequireTag, int2blob(require_)));
    if (inhibit_ >= 0) value.append(BERCoder(kInhibitTag, int2blob(inhibit_)));
    return value;
}

std::string zrPolicyConstraints::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    if (require_ >= 0) text += Line(prefix, kRequireExplicitPolicy[language] + ": " + std::to_string(require_));
    if (inhibit_ >= 0) text += Line(prefix, kInhibitPolicyMapping[language] + ": " + std::to_string(inhibit_));
    return text;
}

zrFieldRows zrPolicyConstraints::Rows(int level) const {
    zrFieldRows rows;
    if (require_ >= 0) AddLabelledRows(rows, level, kRequireExplicitPolicy.English(), std::to_string(require_));
    if (inhibit_ >= 0) AddLabelledRows(rows, level, kInhibitPolicyMapping.English(), std::to_string(inhibit_));
    return rows;
}
