#pragma once

#include "pkcs11/objects/model/object.h"
#include "pkcs11/objects/table.h"

namespace PKCS11 {

/// The objects of one token.
class ObjectList : public Table<Storage> {
public:
    /// CKR_OBJECT_HANDLE_INVALID for an unknown handle, CKR_USER_NOT_LOGGED_IN for an object that is not visible.
    Storage& getObject(CK_OBJECT_HANDLE handle, bool privateVisible) const;
    /// Drops the objects that the card no longer holds, for every session at once.
    void dropLost();
};

/// Where one session is in its search. Without a template, every object matches.
class ObjectSearch {
public:
    ObjectSearch() = default;
    ObjectSearch(const ObjectSearch&) = delete;
    ObjectSearch& operator=(const ObjectSearch&) = delete;

    /// Starts again, with a copy of the template.
    void findInit(Template attributes);
    /// Stores the handles of the next matches and returns how many they are. CKR_OPERATION_NOT_INITIALIZED outside a
    /// search.
    size_t findObjects(const ObjectList& objects, std::span<CK_OBJECT_HANDLE> found, bool privateVisible);
    void findFinal();

private:
    bool active_ = false;
    std::vector<Blob> values_;
    std::vector<CK_ATTRIBUTE> template_;  // Points into values_.
    CK_OBJECT_HANDLE cursor_ = 1;
};

}  // namespace PKCS11
