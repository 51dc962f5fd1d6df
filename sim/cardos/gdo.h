#pragma once

#include "sim/cardos/cardos_card.h"

/// A CardOS M4 card as its issuer hands it out with the GDO profile, written with the card's own commands:
///
///     3F00              PINs 01 (user), 02 (PUK), list 03 of both, and 73 (the card PIN, the PUK's value)
///       5000            kApplication, named kApplicationId; environment 40; EF 0001 the GDO directory, in
///                       2048 bytes that the directory can grow into
///         1000          kKeys: a DF 00nn for each RSA key object nn, with the public-key record EF 0001 and
///                       the key's modulus and private exponent; 0001 holds the demo key, 0002 is free
///         2000          kCertificates: EF 0001 the demo key's certificate
///
/// The directory holds, in this order, the PIN objects "PIN" and "PUK" (sequence 16), the token objects of PINs,
/// keys and certificates (17), the key objects 01 (used) and 02 (free) (18), the certificate objects 0001 (used)
/// and 0002 (free, without its EF) (19), and an empty place (05 00). Keys are 1024-bit RSA.
namespace sim::cardos::gdo {

inline constexpr uint16_t kApplication = 0x5000;
inline constexpr std::string_view kApplicationId = "05040200";
inline constexpr uint16_t kDirectory = 0x0001;
inline constexpr uint16_t kKeys = 0x1000;
inline constexpr uint16_t kCertificates = 0x2000;
inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kPuk = "12345678";
inline constexpr uint8_t kUserPinReference = 0x01;
inline constexpr uint8_t kPukReference = 0x02;
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
inline constexpr size_t kKeyBits = 1024;

/// The sequence types of the directory and the attribute tags that the card's objects carry.
enum Sequence : uint8_t { kPins = 0x10, kTokenObjects = 0x11, kRsaKeys = 0x12, kCertificateObjects = 0x13 };
enum Attribute : uint8_t {
    kAttributes = 0x20,
    kPublicKey = 0x21,
    kId = 0x36,
    kMinLength = 0x37,
    kMaxLength = 0x38,
    kLabel = 0x39,
    kSize = 0x3A,
    kPath = 0x3B,
    kAlgorithm = 0x3C,
    kState = 0x3D,
    kType = 0x3E,
    kUsage = 0x3F,
    kAid = 0x41,
    kObjectCount = 0x42,
    kOffset = 0x46,
};
/// STATE of an object that holds nothing yet, and of one that holds a key or certificate.
inline constexpr uint8_t kFree = 0x01;
inline constexpr uint8_t kFilled = 0x02;

/// Personalises a blank CardOS M4.01 card. Throws `std::runtime_error` when the card refuses a command.
void Issue(CardOsCard& card);

}  // namespace sim::cardos::gdo
