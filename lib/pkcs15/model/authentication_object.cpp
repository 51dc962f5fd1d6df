/*
 * Reads and writes the DER form of authentication objects, the entries that describe PINs and
 * other means of authentication. The outer tag picks the alternative, and with it the class that
 * handles the type's own attributes. Import checks the common part strictly but tolerates faults
 * in those attributes, and Export puts the same parts together again in the same order.
 */
#include "lib/pkcs15/model/authentication_object.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

// Authentication keys and external objects share one class, which tells its two forms apart by
// their encoding.
std::unique_ptr<PKCS15TypeAttributes> NewTypeAttributes(PKCS15AuthenticationObject::Type type) {
    if (type == PKCS15AuthenticationObject::Type::PIN) return std::make_unique<PKCS15PinAttributes>();
    if (type == PKCS15AuthenticationObject::Type::Biometric) return nullptr;
    return std::make_unique<PKCS15ExternalAuthObjectAttributes>();
}

}  // namespace

void PKCS15PinAttributes::Import(const Blob& der) {
    const BERCoder attributes = BERCoder::Decode(der);
    Expect(IsSequence(attributes), "PKCS15AuthenticationObject::Import: coding typeAttributes error");
    ReadFields(attributes, {{tag::BitString, pinFlags},
                            {tag::Enumerated, pinType},
                            {tag::Integer, minLength},
                            {tag::Integer, storedLength},
                            {tag::Integer, maxLength},
                            {tag::Context(0), pinReference},
                            {tag::OctetString, padChar},
                            {tag::GeneralizedTime, lastPinChange}});
    // The path has no row in the table above, so every element is offered to it.
    for (const BERCoder& attribute : attributes) path.Import(attribute.Export());
}

Blob PKCS15PinAttributes::Export() const {
    // Empty fields are left out. The three integers have to keep this order, since only position
    // distinguishes them when they are read.
    return Sequence(Optional(tag::BitString, pinFlags) + Optional(tag::Enumerated, pinType) +
                    Optional(tag::Integer, minLength) + Optional(tag::Integer, storedLength) +
                    Optional(tag::Integer, maxLength) + Optional(tag::Context(0), pinReference) +
                    Optional(tag::OctetString, padChar) + Optional(tag::GeneralizedTime, lastPinChange) +
                    (path.efidOrPath.empty() ? Blob() : path.Export()));
}

void PKCS15ExternalAuthObjectAttributes::Import(const Blob& der) {
    const BERCoder attributes = BERCoder::Decode(der);
    // Any other encoding, such as the NULL that Export writes for an object without content,
    // leaves all three fields as they were.
    if (IsSequence(attributes)) {
        ReadField(attributes[0], {{tag::Boolean, derivedKey}});
        ReadField(attributes[1], {{tag::OctetString, authKeyId}});
    } else if (IsExplicit(0, attributes)) {
        ReadField(attributes[0], {{tag::OctetString, cha}});
    }
}

Blob PKCS15ExternalAuthObjectAttributes::Export() const {
    // With both forms filled in, derivedKey wins and cha is not written.
    if (!derivedKey.empty()) return Sequence(MakeTLV(tag::Boolean, derivedKey) + Optional(tag::OctetString, authKeyId));
    if (!cha.empty()) return Explicit(0, MakeTLV(tag::OctetString, cha));
    return ber::Null().Export();
}

void PKCS15AuthenticationObject::Import(const Blob& der) {
    const BERCoder object = BERCoder::Decode(der);
    Expect(IsAlternative(object, 2), "PKCS15AuthenticationObject::Import: Unknown Authentication Object type");
    // The check above lets through only tags that Type names, so the cast is sound. The type has
    // to be known before the attributes can be created.
    authType = static_cast<Type>(TagOf(object));
    typeAttributes = NewTypeAttributes(authType);
    PKCS15CommonObjectAttributes::Import(object[0].Export());
    Expect(object.getSize() >= 2, "PKCS15AuthenticationObject::Import: coding error");

    if (IsSequence(object[1])) ReadField(object[1][0], {{tag::OctetString, authObjectId}});
    // A fault in the type's attributes doesn't reject the object: its label and authObjectId stay
    // usable, and so does whatever was read before the fault.
    if (typeAttributes && IsExplicit(1, object[2])) Tolerate([&] { typeAttributes->Import(object[2][0].Export()); });
}

// Where typeAttributes is null, as after importing a biometric object, the encoding ends with
// authObjectId.
Blob PKCS15AuthenticationObject::Export() const {
    return MakeTLV(static_cast<uint8_t>(authType),
                   PKCS15CommonObjectAttributes::Export() + Sequence(MakeTLV(tag::OctetString, authObjectId)) +
                       (typeAttributes ? Explicit(1, typeAttributes->Export()) : Blob()));
}

}  // namespace tul
