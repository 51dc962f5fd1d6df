/*
 * Lists a data object's attributes: its own three, all readable and writable, and then those that
 * Storage adds.
 */
#include "pkcs11/objects/model/data.h"

namespace PKCS11 {

void Data::listAttributes(Rows& rows) const {
    static constexpr AttributeRow kRows[] = {
        Attribute<&Data::getValue, &Data::setValue>(CKA_VALUE),
        Attribute<&Data::getObjectId, &Data::setObjectId>(CKA_OBJECT_ID),
        Attribute<&Data::getApplication, &Data::setApplication>(CKA_APPLICATION),
    };
    rows.push_back(kRows);
    Storage::listAttributes(rows);
}

}  // namespace PKCS11
