/*
 * Turns the basicConstraints value into a CA flag and a path length, and back into DER or into
 * text and viewer rows. The base class calls Parse from Decode; Text and Rows then share Kind and
 * PathLengthText, so both show the same facts. A path length read for an end entity is shown but
 * not encoded.
 */
#include "manager/certificates/extensions/basic_constraints.h"

#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;

zrBasicConstraints::zrBasicConstraints()
    : zrVirtualExt(extension_oid::BasicConstraints, CertificateFieldNames::kBasicConstraints) {}

void zrBasicConstraints::Parse(const BERCoder& value) {
    Tagged(value, tag::Sequence);
    // Set once the tag is right, so a later fault is shown in hexadecimal, while a value that is
    // no SEQUENCE shows nothing.
    empty_ = false;
    if (value.getSize() == 0) {
        ca_ = false;
        return;
    }
    const bool ca = Tagged(value[0], tag::Boolean).getValue().front() != 0;
    if (value.getSize() > 1) pathLength_ = coder2int(value[1].Export());
    // Assigned last, so a fault in the path length leaves the flag unchanged.
    ca_ = ca;
}

BERCoder zrBasicConstraints::Build() const {
    // An end entity is written as 30 00, since DER omits a cA of FALSE.
    if (!ca_) return ber::Sequence();
    BERCoder value = ber::Sequence(BERCoder(tag::Boolean, Blob{0x01}));
    if (pathLength_ >= 0) value.append(BERCoder::Decode(int2coder(pathLength_)));
    return value;
}

const NamePair& zrBasicConstraints::Kind() const {
    return ca_ ? BasicConstraintsTexts::kCa : BasicConstraintsTexts::kEndEntity;
}

std::string zrBasicConstraints::PathLengthText(NameLanguage language) const {
    if (pathLength_ != kNoPathLength) return BasicConstraintsTexts::kPathLength[language] + std::to_string(pathLength_);
    return ca_ ? BasicConstraintsTexts::kNoPathLength[language] : "";
}

std::string zrBasicConstraints::Text(const std::string& prefix, NameLanguage language) const {
    const std::string pathLength = PathLengthText(language);
    if (pathLength.empty()) return prefix + Kind()[language];
    return Line(prefix, Kind()[language]) + Indented(prefix) + pathLength;
}

zrFieldRows zrBasicConstraints::Rows(int level) const {
    zrFieldRows rows{{level, Kind().English()}};
    const std::string pathLength = PathLengthText(NameLanguage::English);
    if (!pathLength.empty()) rows.push_back({level + 1, pathLength});
    return rows;
}
