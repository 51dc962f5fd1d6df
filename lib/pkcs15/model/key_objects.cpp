#include "lib/pkcs15/model/key_objects.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

/// The SEQUENCE inside [1], which holds the attributes of one type of key; else null.
const BERCoder* TypeAttributes(const BERCoder& element) {
    return IsExplicit(1, element) && IsSequence(element[0]) ? &element[0] : nullptr;
}

}  // namespace

void PKCS15CommonKeyAttributes::Import(const Blob& der) {
    Tolerate([&] {
        const BERCoder attributes = BERCoder::Decode(der);
        if (!IsSequence(attributes)) return;
        ReadFields(attributes, {{tag::OctetString, iD},
                                {tag::BitString, usage},
                                {tag::Boolean, native},
                                {tag::BitString, accessFlags},
                                {tag::Integer, keyReference},
                                {tag::GeneralizedTime, startDate}});
        for (const BERCoder& element : attributes) {
            if (IsExplicit(0, element)) ReadField(element[0], {{tag::GeneralizedTime, endDate}});
        }
    });
}

Blob PKCS15CommonKeyAttributes::Export() const {
    return Sequence(MakeTLV(tag::OctetString, iD) + MakeTLV(tag::BitString, usage) + Optional(tag::Boolean, native) +
                    Optional(tag::BitString, accessFlags) + Optional(tag::Integer, keyReference) +
                    Optional(tag::GeneralizedTime, startDate) +
                    Optional(tag::ContextConstructed(0), Optional(tag::GeneralizedTime, endDate)));
}

bool PKCS15CommonKeyAttributes::HasUsage(uint8_t mask) const {
    return HasFlags(usage, mask);
}

bool PKCS15CommonKeyAttributes::HasAccessFlag(uint8_t mask) const {
    return HasFlags(accessFlags, mask);
}

void PKCS15CommonKeyAttributes::SetUsage(uint8_t mask, bool on) {
    SetFlags(usage, mask, on);
}

void PKCS15CommonKeyAttributes::SetAccessFlag(uint8_t mask, bool on) {
    SetFlags(accessFlags, mask, on);
}

std::optional<uint8_t> ReferenceByte(const Blob& reference) {
    if (reference.empty()) return std::nullopt;
    return reference[reference.size() >= 2 ? 1 : 0];
}

void PKCS15PrivateKeyObject::Import(const Blob& der) {
    const BERCoder object = BERCoder::Decode(der);
    Expect(IsAlternative(object, 3), "PKCS15PrivateKeyObject::Import: Unknown Private key type");
    keyType = static_cast<Type>(TagOf(object));
    PKCS15CommonObjectAttributes::Import(object[0].Export());

    // From here on, an element that is missing or wrong is only left out.
    PKCS15CommonKeyAttributes::Import(object[1].Export());
    const bool hasClassAttributes = IsExplicit(0, object[2]);
    if (hasClassAttributes) ImportClassAttributes(object[2][0]);
    ImportKeyAttributes(object[hasClassAttributes ? 3 : 2]);
}

void PKCS15PrivateKeyObject::ImportClassAttributes(const BERCoder& element) {
    if (!IsSequence(element)) return;
    for (const BERCoder& attribute : element) {
        if (IsSequence(attribute)) ImportName(attribute, subjectName);
        if (IsExplicit(0, attribute) && IsSequence(attribute[0])) {
            ReadFields(attribute[0], {{tag::Integer, keyIdType}, {tag::OctetString, keyIdValue}});
        }
    }
}

void PKCS15PrivateKeyObject::ImportKeyAttributes(const BERCoder& element) {
    const BERCoder* attributes = TypeAttributes(element);
    if (!attributes) return;
    value.Import((*attributes)[0].Export());

    const auto fill = [](Blob& field, uint8_t tag, const BERCoder& from) {
        const bool fits = field.empty() && TagOf(from) == tag;
        if (fits) field = from.getValue();
        return fits;
    };
    for (size_t i = 1; i < attributes->getSize(); ++i) {
        const BERCoder& attribute = (*attributes)[i];
        if (keyType == Type::RSA && fill(modulusLength, tag::Integer, attribute)) continue;
        const BERCoder& keyInfo = IsSequence(attribute) ? attribute[0] : attribute;
        fill(keyInfoReference, tag::Integer, keyInfo);
        fill(keyInfoOperations, tag::BitString, keyInfo);
    }
}

Blob PKCS15PrivateKeyObject::Export() const {
    return MakeTLV(static_cast<uint8_t>(keyType), PKCS15CommonObjectAttributes::Export() +
                                                      PKCS15CommonKeyAttributes::Export() + ExportClassAttributes() +
                                                      ExportKeyAttributes());
}

Blob PKCS15PrivateKeyObject::ExportClassAttributes() const {
    Blob attributes;
    if (!subjectName.empty()) {
        attributes = ExportName(subjectName);
    } else if (!keyIdType.empty()) {
        attributes = Explicit(0, Sequence(MakeTLV(tag::Integer, keyIdType) + MakeTLV(tag::OctetString, keyIdValue)));
    }
    return Explicit(0, Sequence(attributes));
}

Blob PKCS15PrivateKeyObject::ExportKeyAttributes() const {
    const Blob keyInfo = keyInfoReference.empty() ? Optional(tag::BitString, keyInfoOperations)
                                                  : MakeTLV(tag::Integer, keyInfoReference);
    return Explicit(1, Sequence(value.Export() + Optional(tag::Integer, modulusLength) + keyInfo));
}

void PKCS15SecretKeyObject::Import(const Blob& der) {
    const BERCoder choice = BERCoder::Decode(der);
    Expect(IsAlternative(choice, 14), "PKCS15SecretKeyObject::Import: Unknown secret key type");
    keyType = static_cast<Type>(TagOf(choice));

    Tolerate([&] {
        if (keyType == Type::Other) ReadField(choice[0], {{tag::Oid, otherKeyType}});
        const BERCoder& object = keyType == Type::Other ? choice[1] : choice;
        PKCS15CommonObjectAttributes::Import(object[0].Export());
        PKCS15CommonKeyAttributes::Import(object[1].Export());
        const bool hasClassAttributes = IsExplicit(0, object[2]);
        if (hasClassAttributes && IsSequence(object[2][0])) ReadField(object[2][0][0], {{tag::Integer, keyLen}});
        ImportKeyAttributes(object[hasClassAttributes ? 3 : 2]);
    });
}

void PKCS15SecretKeyObject::ImportKeyAttributes(const BERCoder& element) {
    if (const BERCoder* attributes = TypeAttributes(element)) value.Import((*attributes)[0].Export());
}

Blob PKCS15SecretKeyObject::Export() const {
    Blob object = PKCS15CommonObjectAttributes::Export() + PKCS15CommonKeyAttributes::Export();
    if (!keyLen.empty()) object += Explicit(0, Sequence(MakeTLV(tag::Integer, keyLen)));
    object += Explicit(1, Sequence(value.Export()));
    if (keyType == Type::Other) object = MakeTLV(tag::Oid, otherKeyType) + Sequence(object);
    return MakeTLV(static_cast<uint8_t>(keyType), object);
}

}  // namespace tul
