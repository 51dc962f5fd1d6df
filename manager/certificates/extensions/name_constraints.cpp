/*
 * Decodes the permitted and excluded subtrees of nameConstraints, shows them and encodes them
 * again. Parse accepts some deviations in layout, such as explicitly tagged bounds and a subtree
 * inside an additional SEQUENCE, and DecodeSubtree brings them to one form, a GeneralSubtree.
 * Text, Rows and Build take the permitted list first and leave out a list that is empty. The base
 * names stay encoded until they are rendered.
 */
#include "manager/certificates/extensions/name_constraints.h"

#include "lib/core/conversions.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace NameConstraintsLabels;

namespace {

constexpr uint8_t kPermittedTag = tag::ContextConstructed(0);
constexpr uint8_t kExcludedTag = tag::ContextConstructed(1);

constexpr uint8_t kMinimumNumber = 0;
constexpr uint8_t kMaximumNumber = 1;
constexpr auto kMinimumLabel = "minimum: ";
constexpr auto kMaximumLabel = "maximum: ";

/// RFC 5280 tags a bound implicitly, but some issuers do it explicitly. Nothing if the element is not this bound.
std::optional<int32_t> DecodeBound(const BERCoder& element, uint8_t number) {
    // With number 0 and value 5, the implicit form is 80 01 05 and the explicit one A0 03 02 01
    // 05.
    const bool implicit = element.getTag() == tag::Context(number);
    if (!implicit && element.getTag() != tag::ContextConstructed(number)) return std::nullopt;
    const Blob& contents = (implicit ? element : Tagged(element[0], tag::Integer)).getValue();
    // Without this, the zero byte put in front below would turn missing contents into a bound of
    // 0.
    RequireWellFormed(!contents.empty());
    // A bound is never negative, so a lone 80 is 128.
    return integer2long(Blob{0x00} + contents);
}

}  // namespace

zrNameConstrain::zrNameConstrain()
    : zrVirtualExt(extension_oid::NameConstraints, CertificateFieldNames::kNameConstraints, Criticality::Critical) {}

void zrNameConstrain::Parse(const BERCoder& value) {
    size_t count = 0;
    for (const BERCoder& list : Tagged(value, tag::Sequence)) {
        const bool excluded = list.getTag() == kExcludedTag;
        // Limits the number of lists, not their kinds: a second list of the same kind adds to the
        // first. An empty SEQUENCE passes and leaves the model as it was.
        RequireWellFormed(++count <= 2 && (excluded || list.getTag() == kPermittedTag));
        Tagged(list[0], tag::Sequence);
        for (const BERCoder& entry : list) {
            // A general name has a context tag, so a SEQUENCE in first place means that the
            // subtree lies one level deeper: 30 .. 30 .. 82 instead of 30 .. 82.
            const bool wrapped = entry[0].getTag() == tag::Sequence;
            (excluded ? excluded_ : permitted_).push_back(DecodeSubtree(wrapped ? entry[0] : entry));
        }
    }
}

GeneralSubtree zrNameConstrain::DecodeSubtree(const BERCoder& element) {
    const auto minimum = DecodeBound(element[1], kMinimumNumber);
    // A minimum that is present takes place 1 even if its value is 0, as the test is on the
    // optional, and moves the maximum to place 2.
    const auto maximum = DecodeBound(element[minimum ? 2 : 1], kMaximumNumber);
    // A second element that is neither bound is refused; a base alone passes.
    RequireWellFormed(element.getSize() <= 1 || minimum || maximum);
    return {element[0], minimum.value_or(0), maximum};
}

BERCoder zrNameConstrain::Build() const {
    BERCoder value = ber::Sequence();
    const auto add = [&](uint8_t listTag, const std::vector<GeneralSubtree>& subtrees) {
        if (subtrees.empty()) return;
        // append returns the list inside value, so the subtrees are added in place.
        BERCoder& list = value.append(BERCoder(listTag));
        for (const GeneralSubtree& subtree : subtrees) list.append(EncodeSubtree(subtree));
    };
    add(kPermittedTag, permitted_);
    add(kExcludedTag, excluded_);
    return value;
}

BERCoder zrNameConstrain::EncodeSubtree(const GeneralSubtree& subtree) {
    BERCoder element = ber::Sequence(subtree.base);
    // Zero is the default, which DER omits, so a minimum of 0 that was written out in the source
    // is dropped here.
    if (subtree.minimum != 0) element.append(ber::Explicit(kMinimumNumber, ber::Integer(subtree.minimum)));
    if (subtree.maximum) element.append(ber::Explicit(kMaximumNumber, ber::Integer(*subtree.maximum)));
    return element;
}

std::string zrNameConstrain::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    const auto add = [&](const NamePair& heading, const std::vector<GeneralSubtree>& subtrees) {
        if (subtrees.empty()) return;
        text += (text.empty() ? "" : "\n") + prefix + heading[language];
        for (const GeneralSubtree& subtree : subtrees) text += SubtreeText(prefix, subtree, language);
    };
    add(kPermitted, permitted_);
    add(kExcluded, excluded_);
    return text;
}

std::string zrNameConstrain::SubtreeText(const std::string& prefix, const GeneralSubtree& subtree,
                                         NameLanguage language) {
    std::string text = prefix + '\n' + zrGeneralNames::FromName(subtree.base).ToText(Indented(prefix), language);
    // Each bound ends in a line break and the prefix, so a maximum after a minimum starts on a
    // line that already has its prefix.
    if (subtree.minimum != 0) text += kMinimumLabel + std::to_string(subtree.minimum) + '\n' + prefix;
    if (subtree.maximum) text += kMaximumLabel + std::to_string(*subtree.maximum) + '\n' + prefix;
    return text;
}

zrFieldRows zrNameConstrain::Rows(int level) const {
    zrFieldRows rows;
    const auto add = [&](const NamePair& heading, const std::vector<GeneralSubtree>& subtrees) {
        if (!subtrees.empty()) rows.push_back({level, heading.English()});
        for (const GeneralSubtree& subtree : subtrees) AddSubtreeRows(level + 1, subtree, rows);
    };
    add(kPermitted, permitted_);
    add(kExcluded, excluded_);
    return rows;
}

void zrNameConstrain::AddSubtreeRows(int level, const GeneralSubtree& subtree, zrFieldRows& rows) {
    zrGeneralNames::FromName(subtree.base).AddFieldRows(level, rows);
    // With the list's heading at level 0, the label of a bound is at 1 and its value at 2.
    if (subtree.minimum != 0) AddLabelledRows(rows, level, kMinimumLabel, std::to_string(subtree.minimum));
    if (subtree.maximum) AddLabelledRows(rows, level, kMaximumLabel, std::to_string(*subtree.maximum));
}
