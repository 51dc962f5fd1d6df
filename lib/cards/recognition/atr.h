#pragma once

#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// The historical bytes of an answer-to-reset; none if it is shorter than it announces.
Blob GetHistoricalBytes(const Blob& atr);

/// The name under which a card is shown, whether or not it is supported; empty for an unknown ATR.
std::string_view GetCardNameByATR(const Blob& atr);

}  // namespace tul
