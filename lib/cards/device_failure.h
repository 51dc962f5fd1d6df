#pragma once

#include <exception>

#include "lib/cards/status_words.h"
#include "lib/core/exceptions.h"

namespace tul {

/// Whether the reader failed or the card has gone, rather than the card answering with an error.
inline bool IsReaderError(const SmartcardException& error) {
    return error.code() > UINT16_MAX;
}

/// Whether the card failed the command with an error of its own (6Fxx, 65xx), which says nothing of what was asked.
inline bool IsCardFailure(const SmartcardException& error) {
    return !IsReaderError(error) && sw::IsCardFailure(static_cast<StatusWord>(error.code()));
}

/// Whether the card could not be asked: it failed the command for a reason of its own, or the reader or the card has
/// gone. Such a failure says nothing of what the card holds, so a reading that meets it tells its caller; what the card
/// answers (a missing file, a refused access, bytes that don't parse) is the card's content, and a tolerant reading
/// takes it as that.
inline bool IsDeviceFailure(const std::exception& error) {
    const auto* card = dynamic_cast<const SmartcardException*>(&error);
    return card && (IsReaderError(*card) || IsCardFailure(*card));
}

}  // namespace tul
