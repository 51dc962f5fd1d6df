#pragma once

#include <cstdint>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/core/blob.h"
#include "lib/core/conversions.h"
#include "lib/os/fineid/fineid_pins.h"

/// What is fixed on a FINEID card, beside its PINs. Its PKCS#15 application is also its MF.
namespace tul::fineid {

/// Holds the signature key and its certificate.
inline constexpr uint16_t kSignatureDirectory = 0x5016;

inline constexpr uint16_t kAuthenticationCertificate = 0x4331;
inline constexpr uint16_t kSignatureCertificate = 0x4332;
inline constexpr uint16_t kAuthorityCertificate = 0x4333;
inline constexpr uint16_t kRootCertificate = 0x4334;
/// A certificate of an authority, as the token manager stores it.
struct AuthorityCertificate {
    std::string_view label;
    uint8_t iD;
    uint32_t usage;
};
inline constexpr AuthorityCertificate kRootAuthority{"VRK Gov. Root CA", 0x48, 0x04};
inline constexpr AuthorityCertificate kIssuingAuthority{"VRK CA for Qualified Certificates", 0x47, 0x10};
/// The usage of a certificate without a key. A record with either of its bits is one.
inline constexpr uint32_t kAuthorityUsage = kRootAuthority.usage | kIssuingAuthority.usage;
static_assert(kAuthorityUsage == 0x14);

inline constexpr size_t kKeyBits = 1024;

/// The two key pairs. The number is also the authId of the key's PIN.
enum class KeyNumber : uint8_t { Authentication = 1, Signature = 2 };

/// The id of a key pair's file: the authentication key's in the MF, the signature key's in the signature directory.
constexpr uint16_t KeyFileOf(KeyNumber key) {
    constexpr uint16_t kAuthenticationKeyFile = 0x4B01;
    constexpr uint16_t kSignatureKeyFile = 0x4B02;
    return key == KeyNumber::Authentication ? kAuthenticationKeyFile : kSignatureKeyFile;
}

/// The path of a key pair's file from the MF.
inline Blob KeyPath(KeyNumber key) {
    const Blob master = short2blob(kMasterFileId);
    const Blob file = short2blob(KeyFileOf(key));
    return key == KeyNumber::Authentication ? master + file : master + short2blob(kSignatureDirectory) + file;
}

}  // namespace tul::fineid
