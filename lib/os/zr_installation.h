#pragma once

#include "lib/cards/os/card_os.h"

// What the installers of the zr profile fill in where they are given nothing.

namespace tul {

/// The given serial number, or the first 16 hexadecimal digits of the card's.
Blob ZrSerialNumber(ISCardOS& os, const Blob& serialNumber);
/// The given label, or the card's name and the suffix.
Blob ZrLabel(ISCardOS& os, const Blob& label, std::string_view suffix);

}  // namespace tul
