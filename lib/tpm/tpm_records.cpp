#include "lib/tpm/tpm_records.h"

#include "lib/core/exceptions.h"
#include "lib/core/text.h"

namespace tul {
namespace {

struct TextField {
    size_t offset;
    size_t size;  ///< bytes, the terminator's included
};

constexpr TextField kDirectoryName{0, 96};
constexpr TextField kUserName{96, 100};
constexpr TextField kDomain{196, 100};
constexpr size_t kRecordCount = 296;

constexpr size_t kInitFlags = 0;
constexpr size_t kKeyBlob = 4;
constexpr size_t kKeyBlobLength = 596;
constexpr size_t kStorageMarker = 600;
constexpr size_t kIsStorageKey = 604;
constexpr size_t kKeyClass = 608;
constexpr TextField kParentName{610, 96};
constexpr TextField kKeyName{706, 98};

uint32_t ReadU32(ByteView bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void WriteU32(Blob& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Up to the first zero unit, and never past the field.
std::string ReadText(ByteView bytes, TextField field) {
    std::u16string text;
    for (size_t i = field.offset; i + 1 < field.offset + field.size; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return WideToUtf8(text);
}

void WriteText(Blob& bytes, TextField field, std::string_view utf8) {
    std::u16string text;
    Utf8ToWide(utf8, text);
    const size_t room = field.size / 2 - 1;
    if (text.size() > room) {
        text.resize(room);
        if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) text.pop_back();  // half a pair
    }
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[field.offset + 2 * i] = static_cast<uint8_t>(text[i]);
        bytes[field.offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

}  // namespace

Blob TpmSecret(std::string_view utf8) {
    std::u16string text;
    Utf8ToWide(utf8, text);
    Blob secret;
    for (const char16_t unit : text) {
        secret.push_back(static_cast<uint8_t>(unit));
        secret.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return secret;
}

PersonalFileHeader PersonalFileHeader::Decode(ByteView file) {
    PersonalFileHeader header;
    if (file.size() < kSize) return header;
    header.directoryName = ReadText(file, kDirectoryName);
    header.userName = ReadText(file, kUserName);
    header.domain = ReadText(file, kDomain);
    header.recordCount = ReadU32(file, kRecordCount);
    return header;
}

Blob PersonalFileHeader::Encode() const {
    Blob bytes(kSize);
    WriteText(bytes, kDirectoryName, directoryName);
    WriteText(bytes, kUserName, userName);
    WriteText(bytes, kDomain, domain);
    WriteU32(bytes, kRecordCount, recordCount);
    return bytes;
}

std::optional<TPMKeyRecord> TPMKeyRecord::Decode(ByteView record) {
    if (record.size() < kSize) return std::nullopt;
    const uint32_t blobLength = ReadU32(record, kKeyBlobLength);
    if (blobLength > kMaxBlob) return std::nullopt;
    TPMKeyRecord key;
    key.initFlags = ReadU32(record, kInitFlags);
    key.keyBlob = Blob(record.subspan(kKeyBlob, blobLength));
    key.storageMarker = ReadU32(record, kStorageMarker);
    key.isStorageKey = ReadU32(record, kIsStorageKey);
    key.keyClass = record[kKeyClass];
    key.parentName = ReadText(record, kParentName);
    key.keyName = ReadText(record, kKeyName);
    return key;
}

Blob TPMKeyRecord::Encode() const {
    if (keyBlob.size() > kMaxBlob) throw Exception("Key blob too large", "TPMKeyRecord::Encode");
    Blob bytes(kSize);
    WriteU32(bytes, kInitFlags, initFlags);
    std::copy(keyBlob.begin(), keyBlob.end(), bytes.begin() + kKeyBlob);
    WriteU32(bytes, kKeyBlobLength, static_cast<uint32_t>(keyBlob.size()));
    WriteU32(bytes, kStorageMarker, storageMarker);
    WriteU32(bytes, kIsStorageKey, isStorageKey);
    bytes[kKeyClass] = keyClass;
    WriteText(bytes, kParentName, parentName);
    WriteText(bytes, kKeyName, keyName);
    return bytes;
}

StoredRecords StoredRecords::Decode(ByteView file) {
    StoredRecords stored{.header = PersonalFileHeader::Decode(file)};
    if (file.size() < PersonalFileHeader::kSize) return stored;
    size_t position = PersonalFileHeader::kSize;
    for (uint32_t i = 0; i < stored.header.recordCount && file.size() - position >= TPMKeyRecord::kSize; ++i) {
        if (std::optional<TPMKeyRecord> record = TPMKeyRecord::Decode(file.subspan(position, TPMKeyRecord::kSize))) {
            stored.records.push_back(std::move(*record));
        }
        position += TPMKeyRecord::kSize;
    }
    return stored;
}

Blob StoredRecords::Encode() const {
    PersonalFileHeader counted = header;
    counted.recordCount = static_cast<uint32_t>(records.size());
    Blob file = counted.Encode();
    for (const bool storage : {true, false}) {
        for (const TPMKeyRecord& record : records) {
            if ((record.isStorageKey != 0) == storage) file += record.Encode();
        }
    }
    return file;
}

std::string EscapeFileName(std::string_view name) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || c == '%') {
            const auto byte = static_cast<uint8_t>(c);
            escaped += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeFileName(std::string_view fileName) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string name;
    for (size_t i = 0; i < fileName.size(); ++i) {
        if (fileName[i] == '%' && i + 2 < fileName.size() && digit(fileName[i + 1]) >= 0 &&
            digit(fileName[i + 2]) >= 0) {
            name += static_cast<char>(digit(fileName[i + 1]) << 4 | digit(fileName[i + 2]));
            i += 2;
        } else {
            name += fileName[i];
        }
    }
    return name;
}

}  // namespace tul
