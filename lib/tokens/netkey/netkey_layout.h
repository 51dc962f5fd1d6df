#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/cards/pin/token_pin.h"
#include "lib/cards/token/token.h"
#include "lib/os/sigg/sigg_os.h"

// What the NetKey and eTrust cards on TCOS 2 hold: their applications, the record files of their keys, the files of
// their certificates and their PINs.

namespace tul::netkey {

inline constexpr std::string_view kNetKeyApplication = "D2760000030102";
/// The PKS card keeps its keys there; the E4 has a second key set there.
inline constexpr std::string_view kSignatureApplication = SigGOS::kApplication;
/// Only the E4 has it, with one deciphering key.
inline constexpr std::string_view kAdditionalApplication = "D2760001050002";
/// EF.DIR in the master file.
inline constexpr std::string_view kDirectory = "3f002f00";
/// The master file, and in it EF 2F02: the card's data objects, the serial number first. SigG cards have it too.
inline constexpr uint16_t kMasterFile = 0x3F00;
inline constexpr uint16_t kCardDataFile = 0x2F02;

/// The numbers by which keys and PINs tell their applications apart; the old and PKS cards number none.
inline constexpr uint8_t kMainApplicationNumber = 1;
inline constexpr uint8_t kSignatureApplicationNumber = 2;

/// A record file with the modulus and the exponent of a key.
struct KeyFile {
    uint16_t id;
    int32_t usage;
    uint8_t reference;
};

/// In each application with keys, in the order in which they are read.
inline constexpr KeyFile kKeyFiles[] = {
    {0x4531, key_usage::Sign, 0x80},
    {0x45B1, key_usage::Sign | key_usage::Decrypt, 0x81},
};
/// In the additional application, with the certificate of its key.
inline constexpr KeyFile kAdditionalKeyFile{0x4E03, key_usage::Decrypt, 0x83};
inline constexpr uint16_t kAdditionalCertificateFile = 0x4352;

/// The files that may hold certificates of one kind, in the order in which they are read. The first `writable` of
/// them take the new certificates of keys whose usage is the kind, in the key's application.
struct CertificateGroup {
    int32_t kind;
    std::span<const uint16_t> files;
    size_t writable;
};

/// The certificate of an application's signing key, on NetKey, eTrust and SigG cards alike.
inline constexpr uint16_t kSignatureCertificateFile = 0xC000;

inline constexpr uint16_t kSigningCertificateFiles[] = {kSignatureCertificateFile, 0x4331, 0x4332, 0x4333, 0x4334};
inline constexpr uint16_t kDecipheringCertificateFiles[] = {0xC200, 0x43B1, 0x43B2, 0x43B3, 0x43B4};
inline constexpr uint16_t kOtherCertificateFiles[] = {0xB000};

inline constexpr CertificateGroup kCertificateGroups[] = {
    {key_usage::Sign, kSigningCertificateFiles, 3},
    {key_usage::Decrypt, kDecipheringCertificateFiles, 3},
    {4, kOtherCertificateFiles, 0},
};

/// The applications of an eTrust card, in the order of their PINs and keys: one key in each, under a PIN of the
/// application (kEtrustPin) whose flags are the key's usage. The signature application is NetKey's.
struct EtrustApplication {
    std::string_view name;
    int32_t keyUsage;
    uint8_t keyReference;
};

inline constexpr uint8_t kEtrustPin = 0x81;
/// The usages beside signing of the keys of DF02 and DF03, under which their certificates are listed.
inline constexpr int32_t kEtrustSecondUsage = 2;
inline constexpr int32_t kEtrustThirdUsage = 8;
inline constexpr std::string_view kEtrustSecondApplication = "df02";
/// Only an eTrust card has it.
inline constexpr std::string_view kEtrustThirdApplication = "df03";

inline constexpr EtrustApplication kEtrustApplications[] = {
    {kSignatureApplication, key_usage::Sign, 0x81},
    {kEtrustSecondApplication, key_usage::Sign | kEtrustSecondUsage, 0x80},
    {kEtrustThirdApplication, key_usage::Sign | kEtrustThirdUsage, 0x80},
};

/// A file of an eTrust application that may hold a certificate, listed under `kind`.
struct EtrustCertificateFile {
    std::string_view application;
    int32_t kind;
    uint16_t id;
};

/// In the order in which they are read; those of one application follow each other.
inline constexpr EtrustCertificateFile kEtrustCertificateFiles[] = {
    {kEtrustSecondApplication, kEtrustSecondUsage, 0x8220},
    {kEtrustThirdApplication, kEtrustThirdUsage, 0x8320},
    {kSignatureApplication, key_usage::Sign, kSignatureCertificateFile},
    {kSignatureApplication, key_usage::Agree, 0xC00E},
};

/// The command that sets a PIN's value on another PIN's authority: CHANGE REFERENCE DATA, as with its own value, or
/// RESET RETRY COUNTER.
enum class ByOtherPin : uint8_t { Change, Reset };

/// A PIN of an application and how its value is set. With its own value it is a CHANGE REFERENCE DATA with the new
/// value only; from the card's null PIN, where the card has that, one with the null PIN and the new value.
struct PinRow {
    uint8_t reference;
    PinKind kind;
    int32_t flags;
    bool fromNullPin;
    ByOtherPin byOther;
};

/// The card's global PIN, where the variant has one: it comes first and protects the keys of the NetKey application and
/// of the additional one, so it is the PIN that the user logs in with and changes. The card's PUK, which unblocks it,
/// has no PIN object: no PIN of these cards is the security officer's.
inline constexpr PinRow kGlobalPin{0x00, PinKind::User, pin_flag::All, true, ByOtherPin::Change};
/// In the order in which the token lists them. The signature application has the first.
inline constexpr PinRow kApplicationPins[] = {
    {0x81, PinKind::User, pin_flag::SignAndDecrypt, true, ByOtherPin::Reset},
    {0x80, PinKind::User, key_usage::Decrypt, false, ByOtherPin::Reset},
};

/// Null for a reference that no row has.
constexpr const PinRow* FindPinRow(uint8_t reference) {
    if (reference == kGlobalPin.reference) return &kGlobalPin;
    for (const PinRow& row : kApplicationPins) {
        if (row.reference == reference) return &row;
    }
    return nullptr;
}

}  // namespace tul::netkey
