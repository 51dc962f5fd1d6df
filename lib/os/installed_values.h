#pragma once

#include <functional>

#include "lib/cards/os/card_os.h"

// What the installers of a profile fill in where they are given nothing.

namespace tul {

/// The given serial number, or the first 16 hexadecimal digits of the card's.
Blob InstalledSerialNumber(ISCardOS& os, const Blob& serialNumber);
/// The same, with the card's serial number as `read` gives it.
Blob InstalledSerialNumber(const Blob& serialNumber, const std::function<Blob()>& read);
/// The given label, or the card's name and the suffix.
Blob InstalledLabel(ISCardOS& os, const Blob& label, std::string_view suffix);
/// The given label, or the name and the suffix.
Blob InstalledLabel(const Blob& label, std::string_view name, std::string_view suffix);

}  // namespace tul
