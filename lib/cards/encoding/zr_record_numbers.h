#pragma once

#include <cstdint>

#include "lib/core/blob.h"
#include "lib/core/conversions.h"

// The fixed record numbers of the zr profile, which its installers create and its tokens read. A record is a
// transparent file whose id is its number.

namespace tul {

inline constexpr uint16_t kNoRecord = 0;
/// The directory, whose entries name the other records.
inline constexpr uint16_t kDirectoryRecord = 1;
/// The token information.
inline constexpr uint16_t kTokenInfoRecord = 2;
/// The size of an entry of the directory.
inline constexpr uint16_t kDirectoryEntrySize = 6;
/// The number of entries of the directory.
inline constexpr uint16_t kDirectoryEntries = 80;
/// The size of the directory: all its entries.
inline constexpr uint16_t kDirectoryRecordSize = kDirectoryEntries * kDirectoryEntrySize;
/// Its installers write it in two halves.
inline constexpr uint16_t kDirectoryRecordHalf = kDirectoryRecordSize / 2;
/// The type of the directory entry that names the token information.
inline constexpr uint8_t kTokenInfoEntryType = 0x06;

/// The first `size` bytes of the directory as the installers write it: its first entry names the token information,
/// public, in `record`, with no value record; the other entries are free.
inline Blob InstalledZrDirectory(size_t size, uint16_t record = kTokenInfoRecord) {
    Blob directory = Blob{kTokenInfoEntryType, 0x00} + short2blob(record) + short2blob(kNoRecord);
    directory.resize(size, 0x00);
    return directory;
}

}  // namespace tul
