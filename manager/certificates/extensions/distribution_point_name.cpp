/*
 * Renders the name of a distribution point from its stored DER, choosing the form by the first
 * byte. General names go to zrGeneralNames, while a relative name is first rebuilt as a full Name
 * by GetRelativeName so that zrDistinguishedName can read it. Nothing is cached, so rendering
 * decodes the bytes anew.
 */
#include "manager/certificates/extensions/distribution_point_name.h"

#include "manager/certificates/distinguished_name.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace DistributionPointNameKindNames;

namespace {

constexpr uint8_t kFullNameTag = tag::ContextConstructed(0);
constexpr uint8_t kRelativeNameTag = tag::ContextConstructed(1);

}  // namespace

std::optional<Blob> zrDistributionPointName::GetRelativeName() const {
    if (!HasTag(kRelativeNameTag)) return std::nullopt;
    // The context tag stands in place of the SET tag of a relative distinguished name. Putting SET
    // back and adding a SEQUENCE makes a Name with one part: A1 0B ... becomes 30 0D 31 0B ....
    return ber::Sequence(Retagged(BERCoder::Decode(encoding_), tag::Set)).Export();
}

std::string zrDistributionPointName::GetText(const std::string& prefix, NameLanguage language) const {
    if (HasTag(kFullNameTag)) {
        const auto names = zrGeneralNames::FromSequence(BERCoder::Decode(encoding_));
        return Line(prefix, kFullName[language]) + names.ToText(Indented(prefix), language) + '\n';
    }
    const auto relative = GetRelativeName();
    if (!relative) return {};
    return Line(prefix, kRelativeName[language]) + zrDistinguishedName(*relative).GetBlockText(Indented(prefix)) + '\n';
}

void zrDistributionPointName::AddFieldRows(int level, zrFieldRows& rows) const {
    if (HasTag(kFullNameTag)) {
        rows.push_back({level + 1, kFullName.English()});
        zrGeneralNames::FromSequence(BERCoder::Decode(encoding_)).AddFieldRows(level + 2, rows);
    } else if (const auto relative = GetRelativeName()) {
        AddLabelledRows(rows, level + 1, kRelativeName.English(), zrDistinguishedName(*relative).GetListText());
    }
}
