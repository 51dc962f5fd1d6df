#pragma once

#include "lib/cards/status_words.h"
#include "lib/core/exceptions.h"

namespace tul::pkcs15 {

inline constexpr size_t kFileIdSize = 2;

/// The size as files and paths have it. Throws for one that 16 bits can't hold.
inline uint16_t FileSize(size_t size) {
    if (size > UINT16_MAX) throw SmartcardException("not enough memory.", "SCardOS::CreateEF", sw::NotEnoughMemory);
    return static_cast<uint16_t>(size);
}

inline bool IsMissingFile(const SmartcardException& error) {
    return error.code() == sw::FileNotFound || error.code() == sw::ReferenceNotFound;
}

}  // namespace tul::pkcs15
