#pragma once

#include <string>

#include "sim/tcos/tcos_card.h"

/// What the TCOS layouts are made of.
namespace sim::tcos {

inline constexpr std::string_view kPin = "123456";
inline constexpr std::string_view kPuk = "12345678";
inline constexpr size_t kKeyBits = 1024;

inline constexpr uint16_t kDirectoryFile = 0x2F00;
inline constexpr uint16_t kCardDataFile = 0x2F02;
inline constexpr uint32_t kApplicationTemplate = 0x61;
inline constexpr uint32_t kApplicationIdTag = 0x4F;
inline constexpr uint32_t kLabelTag = 0x50;
inline constexpr uint32_t kSerialTag = 0x5A;

/// Where a key and its certificate go. No record file when `records` is 0.
struct KeyFiles {
    uint16_t records;
    uint8_t reference;
    uint16_t certificate;
    /// The certificate as SEQUENCE {OID, certificate}, as some files keep it.
    bool withIdentifier;
};

/// An application DF of the master file.
File& AddApplication(TcosApplication& app, uint16_t id, const Bytes& name);
/// Access for whoever presented one of these PINs, as the directory sees their references.
Access WrittenAfter(TcosApplication& app, const File& directory, const Bytes& pins);
/// A new key and its self-signed certificate: the public key as records (81 81 len and the modulus, then 82 81 len
/// and the exponent) and the certificate as a file of exactly its size. Gives the key.
CertifiedKey AddKey(TcosApplication& app, File& directory, const KeyFiles& where, std::initializer_list<uint8_t> pins,
                    const std::string& name);

}  // namespace sim::tcos
