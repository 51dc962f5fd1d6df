#pragma once

#include <vector>

#include "sim/tcos/layout.h"

/// A signature card with the SigG application on TCOS 2, under historical bytes that no table of the product knows,
/// issued by the simulator:
///
///     3F00                 EF 2F02: 5A (kSerialNumber), 5F20 (kHolder)
///       5100               the SigG application D27600006601
///         1F00             A0 {80 00 00 00 80}: PIN 80 in ISO 9564 format 2; A4 {81 11}; A4 {81 12, 85 C000,
///                          86 C001, 80 002A90A0, 80 002A9E9A}: the user certificate, a second one, and PSO HASH
///                          before the signature
///         C000             the user certificate, filled up with FF to kCertificateFileSize bytes
///         C001             a second certificate as SEQUENCE {OID, certificate}; C008 a third (or those of
///                          `furtherCertificates`)
///
/// The PIN 123456 (3 tries) and the PUK 12345678 (82, 10 tries) come as format-2 blocks. Key 84 signs a DigestInfo,
/// or the SHA-1 hash of PSO HASH, after the PIN; a reset ends the login. Without the information file the PIN is 81
/// and both are sent as they are.
namespace sim::tcos {

inline constexpr std::string_view kSigGHistoricalBytes = "53494d2d53494747";
inline constexpr std::string_view kHolder = "DEMO CARD";
inline constexpr size_t kCertificateFileSize = 2048;

struct SigGOptions {
    bool informationFile = true;
    /// The files of the certificates beside the user's and the second one, each of its own authority.
    std::vector<uint16_t> furtherCertificates{0xC008};
};

std::unique_ptr<NativeCard> IssueSigG(const SigGOptions& options = {});

}  // namespace sim::tcos
