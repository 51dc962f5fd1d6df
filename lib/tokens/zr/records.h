#pragma once

#include <array>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/zr_record_numbers.h"

// The on-card format of the zr profile. A record is a transparent file, named by its file id, in the profile's DF.
// Record 1 is the directory; each of its entries names an info record and, for most types, a value record.

namespace tul {

enum class ProfileObjectType : uint8_t {
    Free = 0,
    PrivateKey = 1,
    PublicKey = 2,
    Certificate = 3,
    Data = 4,
    Container = 5,
    TokenInfo = kTokenInfoEntryType,
    SecretKey = 7,
    FailedWrite = 0x80,  ///< It keeps its record numbers out of use until it is deleted.
};

struct ProfileDirectoryEntry {
    static constexpr size_t kSize = kDirectoryEntrySize;

    ProfileObjectType type = ProfileObjectType::Free;
    uint8_t isPrivate = 0;  ///< 1 if the value record is protected by the PIN.
    uint16_t infoRecord = kNoRecord;
    uint16_t valueRecord = kNoRecord;  ///< For a key on the card, its key file.

    Blob Export() const;
    bool operator==(const ProfileDirectoryEntry&) const = default;
};

using ProfileDirectory = std::array<ProfileDirectoryEntry, kDirectoryEntries>;

/// Throws SmartcardException if the record is too short for all entries.
ProfileDirectory ImportProfileDirectory(ByteView record);
Blob ExportProfileDirectory(const ProfileDirectory& directory);

}  // namespace tul
