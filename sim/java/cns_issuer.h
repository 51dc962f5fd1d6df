#pragma once

#include "sim/java/cns_applet.h"
#include "sim/java/java_card.h"

/// Italian CNS cards on Java cards, written with the applet's own commands, as an issuer's software would:
///
///     3F00              the administration key 03 (TripleDES) and the secure-messaging keys 04 and 05
///       1100            EF 1101, EF.C_Carta: the demo key's certificate, filled up with 00
///       1400            secure-messaging keys 01 and 02, key 06; the signature PIN 1D and its PUK 1E (8 bytes
///                       filled with FF); the key pairs 03 (the demo key, 1024 bits, with its public key in record
///                       EF 1003), 05 (a placeholder, public key file 1008) and 07; environments 01 to 04; the zr
///                       records: the directory EF 0001, the token information EF 0002, the demo key's info records,
///                       its certificate and the container "Signature Key Pair"
namespace sim::java::cns {

/// The administration key, BSO_ROOT_KAUT, of the issued cards, in hexadecimal.
inline constexpr std::string_view kAdministrationKey = "3b5e0a917cd2486f21a4c8e05d73b619";
inline constexpr std::string_view kSignaturePin = "123456";
inline constexpr std::string_view kSignaturePuk = "12345678";
inline constexpr std::string_view kLabel = "Demo card";
inline constexpr std::string_view kSerialNumber = "4c5a0c3e0001";
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
inline constexpr uint8_t kDemoKey = 0x03;
inline constexpr size_t kDemoKeyBits = 1024;
inline constexpr uint16_t kCardDirectory = 0x1100;
inline constexpr uint16_t kCardCertificate = 0x1101;
inline constexpr size_t kCardCertificateSize = 2048;

struct Profile {
    Bytes administrationKey = Hex(kAdministrationKey);
    std::string_view signaturePin = kSignaturePin;
    std::string_view signaturePuk = kSignaturePuk;
    std::string_view label = kLabel;
    std::string_view serialNumber = kSerialNumber;
};

/// The commands by which the profile installer writes the CNS profile into the empty applet with this AID: the MF's
/// keys and access rules, DF 1400 with its keys, PINs, key placeholders, public-key files and environments, and the
/// zr directory and token information. Throws `std::runtime_error` when the card refuses one.
void WriteProfile(Card& card, std::string_view aid, const Profile& profile = {});

/// The Gemalto CNS card that the installer has written, with the demo key added as the issuer adds it.
std::unique_ptr<Card> IssueGemaltoCns();
/// The Tarn card, which nothing of ours writes: its applet with the same layout, issued with the demo key.
std::unique_ptr<Card> IssueTarnCns();

}  // namespace sim::java::cns
