#pragma once

#include "lib/cards/card_access.h"

namespace tul {

/// EXTERNAL AUTHENTICATE with a key of two or three TripleDES keys: the card's challenge of 8 bytes, enciphered in ECB
/// mode. A key of another length is refused before any command; the errors are thrown in the name of `where`.
void AuthenticateWithChallenge(ISCardAccess& card, const Blob& key, uint8_t reference, std::string_view where);

}  // namespace tul
