#pragma once

#include <array>
#include <string>

#include "lib/core/attribute_list.h"

// The on-card format of the zr profile. A record is a transparent file, named by its file id, in the profile's DF.
// Record 1 is the directory; each of its entries names an info record and, for most types, a value record.

namespace tul {

inline constexpr uint16_t kNoRecord = 0;
inline constexpr uint16_t kDirectoryRecord = 1;
inline constexpr uint16_t kTokenInfoRecord = 2;

enum class ProfileObjectType : uint8_t {
    Free = 0,
    PrivateKey = 1,
    PublicKey = 2,
    Certificate = 3,
    Data = 4,
    Container = 5,
    TokenInfo = 6,
    SecretKey = 7,
    FailedWrite = 0x80,  ///< It keeps its record numbers out of use until it is deleted.
};

struct ProfileDirectoryEntry {
    static constexpr size_t kSize = 6;

    ProfileObjectType type = ProfileObjectType::Free;
    uint8_t isPrivate = 0;  ///< 1 if the value record is protected by the PIN.
    uint16_t infoRecord = kNoRecord;
    uint16_t valueRecord = kNoRecord;  ///< For a key on the card, its key file.

    Blob Export() const;
    bool operator==(const ProfileDirectoryEntry&) const = default;
};

using ProfileDirectory = std::array<ProfileDirectoryEntry, 80>;

/// Throws SmartcardException if the record is too short for all entries.
ProfileDirectory ImportProfileDirectory(ByteView record);
Blob ExportProfileDirectory(const ProfileDirectory& directory);

// An info record is a SEQUENCE of OCTET STRINGs; the last, the attributes, is there only if there are any. Decoding
// never fails: it ignores what follows the SEQUENCE, and from a damaged element on the fields keep their defaults.

struct TokenInfoRecord {
    /// The change date of a PIN that has to be changed. An empty date is that of a PIN which is not tracked.
    static constexpr char kMustChange[] = "00000000000000Z";

    std::string label;
    std::string serialNumber;
    uint8_t userPinMaxLength = 10;
    uint8_t userPinMinLength = 6;
    uint8_t spareByte = 15;
    uint8_t soPinMaxLength = 10;
    uint8_t soPinMinLength = 6;
    std::string userPinChangeDate;  ///< GeneralizedTime text.
    std::string soPinChangeDate;
    AttributeList attributes;

    TokenInfoRecord() = default;
    explicit TokenInfoRecord(ByteView content);
    Blob Export() const;
};

/// The halves of a key pair, and its certificate, have the same id.
struct KeyInfoRecord {
    std::string label;
    Blob id;
    uint32_t keyType = CKK_RSA;
    AttributeList attributes;

    KeyInfoRecord() = default;
    explicit KeyInfoRecord(ByteView content);
    Blob Export() const;
};

struct PrivateKeyInfoRecord : KeyInfoRecord {
    using KeyInfoRecord::KeyInfoRecord;
};

struct PublicKeyInfoRecord : KeyInfoRecord {
    using KeyInfoRecord::KeyInfoRecord;
};

struct CertificateInfoRecord {
    std::string label;
    Blob id;
    uint32_t certificateType = CKC_X_509;
    uint32_t usage = 3;  ///< As in the token's certificate list: 1 sign, 2 decrypt, 20 without a key.
    AttributeList attributes;

    CertificateInfoRecord() = default;
    explicit CertificateInfoRecord(ByteView content);
    Blob Export() const;
};

/// CKA_VALUE_LEN among the attributes, big-endian, tells how much of the value record is the value.
struct DataInfoRecord {
    std::string label;
    std::string application;
    AttributeList attributes;

    DataInfoRecord() = default;
    explicit DataInfoRecord(ByteView content);
    Blob Export() const;
};

struct ContainerInfoRecord {
    std::string name;
    uint32_t keyIndex = 0;          ///< In the directory.
    uint32_t certificateIndex = 0;  ///< In the directory.
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t isDefault = 0;
    AttributeList attributes;

    ContainerInfoRecord() = default;
    explicit ContainerInfoRecord(ByteView content);
    Blob Export() const;
};

struct BlockCipherKeyInfoRecord {
    std::string label;
    std::string cipherName;  ///< As in BlockCipherReg.
    uint32_t keyLength = 8;  ///< Bytes.
    AttributeList attributes;

    BlockCipherKeyInfoRecord() = default;
    explicit BlockCipherKeyInfoRecord(ByteView content);
    Blob Export() const;
};

}  // namespace tul
