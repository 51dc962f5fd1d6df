#include "lib/pkcs15/model/data_object.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

void PKCS15DataObject::Import(const Blob& der) {
    const BERCoder object = BERCoder::Decode(der);
    Expect(IsAlternative(object, 1), "PKCS15DataObject::Import:unknown type");
    dataType = static_cast<Type>(TagOf(object));
    PKCS15CommonObjectAttributes::Import(object[0].Export());
    Expect(object.getSize() >= 2, "PKCS15DataObject::Import:code size 1");

    if (IsSequence(object[1])) ReadFields(object[1], {{tag::Utf8String, applicationName}, {tag::Oid, applicationOID}});
    if (!IsExplicit(1, object[2])) return;
    const BERCoder& attributes = object[2][0];
    if (dataType != Type::OID) {
        value.Import(attributes.Export());
    } else if (attributes.isConstructed()) {
        ReadFields(attributes, {{tag::Oid, dataOID}});
        for (const BERCoder& attribute : attributes) value.Import(attribute.Export());
    }
}

Blob PKCS15DataObject::Export() const {
    const Blob attributes =
        dataType == Type::OID ? Sequence(Optional(tag::Oid, dataOID) + value.Export()) : value.Export();
    return MakeTLV(static_cast<uint8_t>(dataType),
                   PKCS15CommonObjectAttributes::Export() +
                       Sequence(Optional(tag::Utf8String, applicationName) + Optional(tag::Oid, applicationOID)) +
                       Explicit(1, attributes));
}

}  // namespace tul
