#pragma once

#include "sim/acos/acos_card.h"

/// ACOS cards as other software issues them. Each has the user PIN kUserPin, the SO PIN kSoPin, and an RSA key of
/// 1024 bits whose self-signed certificate names it kDemoKey.
namespace sim::acos {

inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kSoPin = "12345678";
inline constexpr std::string_view kDemoKey = "Demo key";

/// The EDU.CARD: DF A3 with two RSA keys, 81 and 82, whose moduli are in EF 0001 and 0002; a certificate store in
/// EF 0003 and 0004, written after the access code; and the data files 0005, 0006 and 0007.
///
/// Key 81 is the demo key, with its certificate in the first slot of the store; it is used after PIN 83. Key 82 has
/// no certificate and is used after PIN 84. PIN 89 unblocks both. VERIFY takes P1 20. The access code (PIN 87) is
/// needed to write the store, EF 0006 and EF 0005, and to read EF 0005, so that a reader without it finds that area
/// empty; EF 0007 is written after a user PIN.
namespace edu {
inline constexpr uint16_t kDirectory = 0xDFA3;
enum File : uint16_t {
    kFirstModulus = 0x0001,
    kSecondModulus = 0x0002,
    kStoreFront = 0x0003,
    kStoreBack = 0x0004,
    kZmr = 0x0005,
    kAdmin = 0x0006,
    kUser = 0x0007,
};
enum Reference : uint8_t {
    kFirstKey = 0x81,
    kSecondKey = 0x82,
    kFirstUserPin = 0x83,
    kSecondUserPin = 0x84,
    kFirstKeyPin = 0x85,
    kSecondKeyPin = 0x86,
    kAccessCodePin = 0x87,
    kUnblockingPin = 0x89,
};
/// What the cards of this layout expect, in hexadecimal.
inline constexpr std::string_view kAccessCode = "e8d25b7f0396ac41";
inline constexpr std::string_view kTransportValue = "2594071836492713";
inline constexpr std::string_view kInitialPin = "35383036";
/// Each of the two files of the store.
inline constexpr size_t kStorePartSize = 1024;
/// The store ends in these bytes, which belong to no certificate.
inline constexpr std::string_view kTrailer = "45445543415244ff";
}  // namespace edu

/// The store holds the certificate, and PINs 85 and 86 the initial PIN.
void IssueEdu(AcosCard& card);
/// The store as a card comes fresh: all zeros, without the magic byte; PINs 85 and 86 hold the transport value.
void IssueFreshEdu(AcosCard& card);

/// TrustSign: DF70, the signature application, with an EC key 88 on prime256v1 whose certificate is in EF C002; and
/// DF71, the decryption application, with the demo key as key 88, its certificate in EF C001, its modulus in EF B001
/// and the card's serial number in EF D001, and kVk, filled with zeros, in EF C003. In each DF, PIN 81 is the user PIN
/// and guards the key; the SO PIN is 83 in DF70 and 82 in DF71, and unblocks it; 83 and 84 of DF71 have the SO PIN's
/// value. PINs are filled with zeros to eight bytes. Certificate files are longer than their certificates and end in
/// zeros.
namespace trust {
inline constexpr uint16_t kSignatureDirectory = 0xDF70;
inline constexpr uint16_t kDecryptionDirectory = 0xDF71;
inline constexpr std::string_view kSignatureAid = "a0000001184543";
inline constexpr std::string_view kDecryptionAid = "a000000118454e";
enum File : uint16_t {
    kSignatureCertificate = 0xC002,
    kDecryptionCertificate = 0xC001,
    kModulus = 0xB001,
    kSerialNumberFile = 0xD001,
    kVkFile = 0xC003,
};
/// What EF C003 holds before its zeros.
inline constexpr std::string_view kVk = "5601024b56";
inline constexpr size_t kVkFileSize = 64;
inline constexpr uint8_t kKey = 0x88;
inline constexpr uint8_t kUserPinReference = 0x81;
inline constexpr size_t kCertificateFileSize = 1024;
inline constexpr std::string_view kSignatureKey = "Demo signature key";
}  // namespace trust

void IssueTrustSign(AcosCard& card);

/// KLVD: the zr layout in DF 2000, named kKlvdAid, with the demo key as key file 83 (its modulus in EF 0083) and a
/// default container that holds it and its certificate. User PIN 81, SO PIN 82.
inline constexpr std::string_view kKlvdAid = "a000000341000001";
inline constexpr uint16_t kZrDirectory = 0x2000;
inline constexpr uint8_t kKlvdKey = 0x83;

void IssueKlvd(AcosCard& card);

}  // namespace sim::acos
