#pragma once

#include <string>

#include "lib/core/attribute_list.h"

namespace tul {

// Info records describe objects: some layouts store them, and tokens take them as arguments.
//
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
    /// Whether the card's record has the fields of the change dates, if only empty. Every record written here has them;
    /// the one that the Java applet makes when it is personalised has not.
    bool hadChangeDates = true;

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
