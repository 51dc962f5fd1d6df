/*
 * Models a data object that keeps its application and object ID in the attribute list and its
 * value in a member.
 */
#pragma once

#include "pkcs11/objects/model/object.h"

namespace PKCS11 {

class Data : public Storage {
public:
    CK_OBJECT_CLASS getClass() override { return CKO_DATA; }
    CK_ULONG getSize() override { return getValue().size(); }

    Blob getApplication() { return getBytes(CKA_APPLICATION); }
    void setApplication(const Blob& application) { setBytes(CKA_APPLICATION, application); }
    Blob getObjectId() { return getBytes(CKA_OBJECT_ID); }
    void setObjectId(const Blob& objectId) { setBytes(CKA_OBJECT_ID, objectId); }
    // An unset value and an empty one read the same here; only value_ tells them apart.
    virtual Blob getValue() { return value_.value_or(Blob()); }
    void setValue(const Blob& value) { value_ = value; }

protected:
    void listAttributes(Rows& rows) const override;

    /// Nothing until it is set. An empty value is a value.
    std::optional<Blob> value_;
};

}  // namespace PKCS11
