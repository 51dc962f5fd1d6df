#pragma once

#include <cstdint>

// The fixed record numbers of the zr profile, which its installers create and its tokens read. A record is a
// transparent file whose id is its number.

namespace tul {

inline constexpr uint16_t kNoRecord = 0;
/// The directory, whose entries name the other records.
inline constexpr uint16_t kDirectoryRecord = 1;
/// The token information.
inline constexpr uint16_t kTokenInfoRecord = 2;
/// The size of the directory: its 80 entries of six bytes.
inline constexpr uint16_t kDirectoryRecordSize = 480;

}  // namespace tul
