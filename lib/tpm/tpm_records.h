#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/core/blob.h"

namespace tul {

// The personal file of a TPM user: a 300-byte header, then 804-byte key records, the storage key's first. Integers
// are little-endian; texts are UTF-16LE with a terminating zero inside their fields, and longer texts are cut.

/// A TPM secret as the TPM sees it: the UTF-16LE units of the text, without a terminator.
Blob TpmSecret(std::string_view utf8);

struct PersonalFileHeader {
    static constexpr size_t kSize = 300;

    std::string directoryName;  ///< the account's SID text, or "Platform"
    std::string userName;
    std::string domain;
    uint32_t recordCount = 0;

    /// Fewer than 300 bytes give empty names and no records.
    static PersonalFileHeader Decode(ByteView file);
    Blob Encode() const;
};

struct TPMKeyRecord {
    static constexpr size_t kSize = 804;
    static constexpr size_t kMaxBlob = 592;
    static constexpr uint8_t kStoreKeyClass = 0x10;  ///< generated or imported by this store

    uint32_t initFlags = 0;
    Blob keyBlob;
    uint32_t storageMarker = 0;
    uint32_t isStorageKey = 0;
    uint8_t keyClass = 0;
    std::string parentName;
    std::string keyName;

    /// Nothing for fewer than 804 bytes or a blob length beyond its field.
    static std::optional<TPMKeyRecord> Decode(ByteView record);
    /// A blob beyond its field is an Exception.
    Blob Encode() const;
};

/// The whole personal file.
struct StoredRecords {
    PersonalFileHeader header;
    std::vector<TPMKeyRecord> records;

    /// Reads as many whole records as the header counts and the file holds; a damaged record is left out.
    static StoredRecords Decode(ByteView file);
    /// The header with the count of the records, the storage key's record, then the others in their order.
    Blob Encode() const;
};

/// A name as a file name inside a folder: "/", "\\", NUL and "%" become "%" and two hexadecimal digits.
std::string EscapeFileName(std::string_view name);
/// The name that EscapeFileName gave this file name.
std::string UnescapeFileName(std::string_view fileName);

}  // namespace tul
