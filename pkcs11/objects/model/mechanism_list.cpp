#include "pkcs11/objects/model/mechanism_list.h"

namespace PKCS11 {

MechanismInfo* MechanismList::find(CK_MECHANISM_TYPE type) const {
    for (const CK_ULONG handle : handles()) {
        if (get(handle).getType() == type) return at(handle);
    }
    return nullptr;
}

const MechanismInfo& MechanismList::getMechanism(CK_MECHANISM_TYPE type) const {
    if (const MechanismInfo* info = find(type)) return *info;
    throw PKCS11Exception(CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID", "MechanismList::getMechanism");
}

}  // namespace PKCS11
