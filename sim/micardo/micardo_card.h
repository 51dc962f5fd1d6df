#pragma once

#include "sim/core/native_card.h"

/// A Micardo EC card. SELECT answers a 6F template with the file's size under 85. It signs and agrees keys with
/// fixed keys, without MSE:
///
///     00 2A 9E 9A    ECDSA with key 1 over data as long as the field prime: r and s, each as long as the order
///     00 2A 80 86    Diffie-Hellman with key 2 on 00, X and Y of the other party's point: the x coordinate
///
/// The card as the simulator issues it (`IssueEcCard`): the PIN 01, 123456 with 3 tries, opens both keys on the
/// curve kCurve; the master file holds the certificates of key 1 (EF C010) and key 2 (EF C410) and a CA certificate
/// (EF C018), each exactly as long as the certificate.
namespace sim::micardo {

namespace chip {
inline constexpr std::string_view kEc20 = "0068d276000028ff05233180009000";
inline constexpr std::string_view kEc23 = "45504100000000294890350000002b";
}  // namespace chip

inline constexpr std::string_view kCurve = "prime256v1";
inline constexpr std::string_view kPin = "123456";
inline constexpr uint8_t kPinReference = 0x01;
inline constexpr uint8_t kSignatureKey = 0x01;
inline constexpr uint8_t kAgreementKey = 0x02;
inline constexpr uint16_t kSignatureCertificate = 0xC010;
inline constexpr uint16_t kCaCertificate = 0xC018;
inline constexpr uint16_t kAgreementCertificate = 0xC410;

std::unique_ptr<NativeCard> MakeCard(std::string_view historicalBytes = chip::kEc20);
std::unique_ptr<NativeCard> IssueEcCard(std::string_view historicalBytes = chip::kEc20);

}  // namespace sim::micardo
