#include "pkcs11/objects/output.h"

#include <algorithm>

namespace PKCS11 {

bool Output::deliver(ByteView bytes, const char* where) const {
    if (!length) throw PKCS11Exception(CKR_ARGUMENTS_BAD, nullptr, where);
    // A caller who only asks for the length need not have set it.
    const bool fits = !data || *length >= bytes.size();
    *length = static_cast<CK_ULONG>(bytes.size());
    if (!fits) throw PKCS11Exception(CKR_BUFFER_TOO_SMALL, nullptr, where);
    if (data) std::copy(bytes.begin(), bytes.end(), data);
    return data != nullptr;
}

void CopyBlankPadded(CK_UTF8CHAR* destination, ByteView text, size_t width) {
    constexpr size_t kDots = 3;
    if (!destination) return;
    std::fill_n(destination, width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), destination);
    if (text.size() > width) std::fill(destination + width - std::min(kDots, width), destination + width, '.');
}

}  // namespace PKCS11
