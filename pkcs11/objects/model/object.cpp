#include "pkcs11/objects/model/object.h"

#include <algorithm>

namespace PKCS11 {
namespace {

using Kind = AttributeRow::Kind;
using Rule = AttributeRow::Rule;

/// The part of a caller's value that counts; nothing if it can't be a value of that kind.
std::optional<ByteView> ValueOf(const CK_ATTRIBUTE& attribute, Kind kind) {
    constexpr std::string_view kNoDate = "        ";
    const ByteView bytes = AttributeBytes(attribute);
    if (kind == Kind::Bytes) return bytes;
    // Some clients hold their truth values in wider types.
    if (kind == Kind::Bool && !bytes.empty()) return bytes.first(sizeof(CK_BBOOL));
    if (kind == Kind::Ulong && bytes.size() == sizeof(CK_ULONG)) return bytes;
    if (kind == Kind::Date && bytes.size() == sizeof(CK_DATE)) return bytes;
    if (kind == Kind::Date && bytes.empty()) return tul::AsBytes(kNoDate);
    return std::nullopt;
}

bool Loosens(const AttributeRow& row, Object& object, ByteView value) {
    if (row.rule != Rule::StaysTrue && row.rule != Rule::StaysFalse) return false;
    const bool strict = row.rule == Rule::StaysTrue;
    return (row.read(object).front() == CK_TRUE) == strict && (value.front() == CK_TRUE) != strict;
}

/// Of two outcomes, the later one is reported.
enum class Outcome { Answered, TooSmall, Unknown, Withheld };

Outcome Answer(CK_ATTRIBUTE& attribute, const Blob& value) {
    if (attribute.pValue) {
        if (attribute.ulValueLen < value.size()) return Outcome::TooSmall;
        std::copy(value.begin(), value.end(), static_cast<uint8_t*>(attribute.pValue));
    }
    attribute.ulValueLen = static_cast<CK_ULONG>(value.size());
    return Outcome::Answered;
}

}  // namespace

void Object::ensureAttributes() {
    if (attributesLoaded_) return;
    loadAttributes();
    attributesLoaded_ = true;
}

std::vector<Object::Entry> Object::entriesOf(Template attributes) {
    ensureAttributes();
    Rows rows;
    listAttributes(rows);
    std::vector<Entry> entries;
    for (const auto& level : rows) {
        for (const AttributeRow& row : level) {
            if (const auto index = TemplateIndexOf(row.type, attributes)) entries.push_back({row, *index});
        }
    }
    return entries;
}

bool Object::has(const AttributeRow& row) {
    return !row.isPresent || row.isPresent(*this);
}

bool Object::withholds(const AttributeRow& row) {
    return row.rule == Rule::Secret && !revealsSecrets();
}

void Object::getAttributeValue(std::span<CK_ATTRIBUTE> attributes) {
    refreshAttributes();
    std::vector<Outcome> outcomes(attributes.size(), Outcome::Unknown);
    for (const auto& [row, index] : entriesOf(attributes)) {
        if (has(row)) outcomes[index] = withholds(row) ? Outcome::Withheld : Answer(attributes[index], row.read(*this));
    }

    Outcome worst = Outcome::Answered;
    for (size_t index = 0; index < attributes.size(); ++index) {
        if (outcomes[index] != Outcome::Answered) attributes[index].ulValueLen = CK_UNAVAILABLE_INFORMATION;
        worst = std::max(worst, outcomes[index]);
    }
    if (worst == Outcome::Withheld) throw PKCS11Exception(CKR_ATTRIBUTE_SENSITIVE);
    if (worst == Outcome::Unknown) throw PKCS11Exception(CKR_ATTRIBUTE_TYPE_INVALID);
    if (worst == Outcome::TooSmall) throw PKCS11Exception(CKR_BUFFER_TOO_SMALL);
}

void Object::setAttributeValue(Template attributes) {
    write(attributes, false);
}

void Object::initialize(Template attributes) {
    write(attributes, true);
}

void Object::write(Template attributes, bool isNew) {
    const std::vector<Entry> entries = entriesOf(attributes);
    if (!isNew) {
        // A change that can't be made is refused, and not passed over as if it had been.
        for (size_t index = 0; index < attributes.size(); ++index) {
            if (TemplateIndexOf(attributes[index].type, attributes) != index) continue;
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const Entry& candidate) { return candidate.index == index; });
            if (entry == entries.end() || !has(entry->row)) throw PKCS11Exception(CKR_ATTRIBUTE_TYPE_INVALID);
            if (!entry->row.write) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
        }
    }
    std::vector<std::pair<const AttributeRow*, ByteView>> changes;
    for (const auto& [row, index] : entries) {
        if (!row.write || !has(row)) continue;
        const auto value = ValueOf(attributes[index], row.kind);
        if (!value) throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
        if (!isNew && Loosens(row, *this, *value)) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
        changes.emplace_back(&row, *value);
    }
    for (const auto& [row, value] : changes) row->write(*this, value);
}

bool Object::match(Template attributes) {
    refreshAttributes();
    const std::vector<Entry> entries = entriesOf(attributes);
    if (entries.size() != attributes.size()) return false;
    // From the class upwards: a search for another kind of object then never makes this one read the card.
    return std::all_of(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
        const auto wanted = ValueOf(attributes[entry.index], entry.row.kind);
        return wanted && !withholds(entry.row) && has(entry.row) && entry.row.read(*this) == Blob(*wanted);
    });
}

tul::AttributeList Object::exportAttributes() const {
    tul::AttributeList exported;
    exported.Import(attributes_.Export());
    return exported;
}

void Object::setBools(std::initializer_list<uint32_t> types, bool value) {
    for (const uint32_t type : types) setBool(type, value);
}

void Object::listAttributes(Rows& rows) const {
    static constexpr AttributeRow kRows[] = {
        Attribute<&Object::getClass>(CKA_CLASS),
    };
    rows.push_back(kRows);
}

Storage::Storage() {
    setBool(CKA_MODIFIABLE, true);
    setPrivate(false);
}

void Storage::listAttributes(Rows& rows) const {
    static constexpr AttributeRow kRows[] = {
        Attribute<&Storage::getLabel, &Storage::setLabel>(CKA_LABEL),
        Attribute<&Storage::isToken, &Storage::setToken>(CKA_TOKEN),
        Attribute<&Storage::isPrivate, &Storage::setPrivate>(CKA_PRIVATE),
        Attribute<&Storage::isModifiable, &Storage::setModifiable>(CKA_MODIFIABLE),
    };
    rows.push_back(kRows);
    Object::listAttributes(rows);
}

}  // namespace PKCS11
