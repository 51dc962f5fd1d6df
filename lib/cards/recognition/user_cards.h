#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/cards/recognition/card_os_reg.h"

namespace tul {

// The cards in the two forms of ATRList.ini, in the file's order. Nothing if the file can't be read.

/// The root's children from the first `card` on, each with `name` and `historicalbytes`. Nothing if it is not XML.
std::optional<std::vector<UserCard>> ReadCardListXML(const std::string& path);

/// Each line `Historicalbytes=` is a card, named by the last line `Name=` before it.
std::optional<std::vector<UserCard>> ReadCardListINI(const std::string& path);

}  // namespace tul
