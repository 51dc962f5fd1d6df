#pragma once

#include <cstdint>

// Where the minidriver file layout keeps its tables, on every card that holds it: the card OS's probe and the token
// look for them there.

namespace tul::minidriver_layout {

/// The DF of the tables, in the MF.
inline constexpr uint16_t kTablesDF = 0xA000;
inline constexpr uint16_t kDirectoryTable = 0xA001;
inline constexpr uint16_t kFileTable = 0xA002;

}  // namespace tul::minidriver_layout
