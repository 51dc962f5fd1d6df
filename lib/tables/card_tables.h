#pragma once

#include <span>
#include <string_view>

#include "lib/cards/recognition/card_os_reg.h"

namespace tul {

/// Every card whose historical bytes are known, whichever set is registered. A row has no factory if the library has no
/// card OS for it.
std::span<const CardTableRow> KnownCards();

/// Puts one set of tables in place of all registered cards, families and tokens: "default", "full", "piv",
/// "piv-gemsafe" or "java-minidriver". Any other name stands for "default".
void RegisterCardTables(std::string_view name);

/// Whether that set is the one that was registered last.
bool AreCardTablesRegistered(std::string_view name);

}  // namespace tul
