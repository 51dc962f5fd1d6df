#pragma once

#include <algorithm>
#include <vector>

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// Hands a list to the caller: its count in any case, and the entries if there is a buffer. The texts are those of the
/// CKR_BUFFER_TOO_SMALL that a short one gets.
inline void OutputList(const std::vector<CK_ULONG>& list, CK_ULONG* buffer, CK_ULONG* count, const char* what = "",
                       const char* where = "") {
    const bool tooSmall = buffer && *count < list.size();
    *count = list.size();
    if (tooSmall) throw PKCS11Exception(CKR_BUFFER_TOO_SMALL, what, where);
    if (buffer) std::copy(list.begin(), list.end(), buffer);
}

}  // namespace PKCS11
