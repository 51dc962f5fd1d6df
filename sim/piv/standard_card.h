#pragma once

#include "sim/core/native_card.h"
#include "sim/piv/card_edge.h"

/// A PIV card of another maker, issued by other software: it has the standard's commands and objects and nothing else.
namespace sim::piv {

inline constexpr std::string_view kStandardPin = "123456";
inline constexpr std::string_view kStandardPuk = "12345678";
inline constexpr std::string_view kStandardAdministrationKey = "5b1f8a3ec4d07962a8e35d1c70b64f29d5326be98c074af1";

inline constexpr std::string_view kStandardHistoricalBytes = "8073c021c0";

/// With the PINs and the administration key, but no key pair and no object. Some makers' chips carry the application
/// as well, and tell themselves apart by their historical bytes.
std::unique_ptr<NativeCard> MakeUnissuedCard(Protocol protocol = Protocol::T1,
                                             std::string_view historicalBytes = kStandardHistoricalBytes);

/// Writes the data objects, and keys with self-signed certificates: 2048 bits in 9A, whose certificate is compressed,
/// and in 9C and 9D; 1024 bits in 9E and in the one retired slot.
void Issue(NativeCard& card);

/// An issued card.
std::unique_ptr<NativeCard> MakeStandardCard(Protocol protocol = Protocol::T1);

/// The content of a certificate object.
Bytes CertificateContainer(const Bytes& certificate, bool compressed);

}  // namespace sim::piv
