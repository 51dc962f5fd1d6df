#pragma once

#include "lib/cards/card_access.h"

namespace tul {

/// The free bytes that the selected applet reports, if it is one of ours; else -1. A failure of the card or the
/// reader is thrown.
int32_t GetAppletFreeMemory(ISCardAccess& card);

}  // namespace tul
