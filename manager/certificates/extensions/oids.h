/*
 * Gives the extension identifiers as dotted text, so code that holds the contents octets of an OID
 * has to convert these with zrCert::TextToOid before it compares.
 */
#pragma once

#include <string_view>

/// The object identifiers of the certificate extensions that the manager knows.
namespace extension_oid {
inline constexpr std::string_view SubjectDirectoryAttributes = "2.5.29.9";
inline constexpr std::string_view SubjectKeyIdentifier = "2.5.29.14";
// In contents octets this is 55 1D 0F: the first two arcs share one octet, 2 * 40 + 5 = 85 = 0x55,
// and 29 and 15 take one each.
inline constexpr std::string_view KeyUsage = "2.5.29.15";
inline constexpr std::string_view PrivateKeyUsagePeriod = "2.5.29.16";
inline constexpr std::string_view SubjectAltName = "2.5.29.17";
inline constexpr std::string_view IssuerAltName = "2.5.29.18";
inline constexpr std::string_view BasicConstraints = "2.5.29.19";
inline constexpr std::string_view NameConstraints = "2.5.29.30";
inline constexpr std::string_view CrlDistributionPoints = "2.5.29.31";
inline constexpr std::string_view CertificatePolicies = "2.5.29.32";
inline constexpr std::string_view PolicyMappings = "2.5.29.33";
inline constexpr std::string_view AuthorityKeyIdentifier = "2.5.29.35";
inline constexpr std::string_view PolicyConstraints = "2.5.29.36";
inline constexpr std::string_view ExtendedKeyUsage = "2.5.29.37";
inline constexpr std::string_view FreshestCrl = "2.5.29.46";
// Comes from the PKIX arc for private extensions, not from 2.5.29 like the others.
inline constexpr std::string_view AuthorityInfoAccess = "1.3.6.1.5.5.7.1.1";
}  // namespace extension_oid
