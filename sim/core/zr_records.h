#pragma once

#include <array>
#include <utility>

#include "sim/core/bytes.h"

/// The records of the vendor's zr layout, as other software writes them onto a card: a directory of 80 entries of six
/// bytes, and info records that are a SEQUENCE of OCTET STRINGs, numbers as four bytes, most significant first.
namespace sim::zr {

inline constexpr size_t kEntries = 80;
inline constexpr size_t kEntrySize = 6;
inline constexpr uint16_t kDirectoryRecord = 0x0001;
inline constexpr uint16_t kTokenInfoRecord = 0x0002;
/// What an info record takes on the card on top of its content, so that it can grow.
inline constexpr size_t kInfoRoom = 192;

enum class Type : uint8_t {
    Free = 0,
    PrivateKey = 1,
    PublicKey = 2,
    Certificate = 3,
    Data = 4,
    Container = 5,
    TokenInfo = 6,
    SecretKey = 7,
};

struct Entry {
    Type type = Type::Free;
    bool isPrivate = false;
    uint16_t infoRecord = 0;
    uint16_t valueRecord = 0;

    Bytes Encode() const;
};

/// PKCS#11 attribute types and their values, as the SET of the info records holds them.
using Attributes = std::initializer_list<std::pair<uint32_t, Bytes>>;

/// 80 entries, the free ones zero.
Bytes Directory(std::initializer_list<Entry> entries);
/// The five one-byte numbers after the label and the serial number: the user PIN's longest and shortest value, one
/// that readers pass over, and the SO PIN's longest and shortest.
using TokenNumbers = std::array<uint8_t, 5>;

/// By default with the lengths of the user PIN, 4 to 8, and those of the SO PIN left at 6 to 10.
Bytes TokenInfo(std::string_view label, std::string_view serialNumber, const TokenNumbers& numbers = {8, 4, 15, 10, 6});
/// For a private or a public key; key type 0 is RSA, 3 EC.
Bytes KeyInfo(std::string_view label, const Bytes& id, uint32_t keyType, Attributes attributes);
Bytes CertificateInfo(std::string_view label, const Bytes& id, uint32_t usage);
Bytes ContainerInfo(std::string_view name, uint32_t keyIndex, uint32_t certificateIndex, bool isDefault);

}  // namespace sim::zr
