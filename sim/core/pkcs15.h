#pragma once

#include "sim/core/pin.h"

/// The PKCS#15 files that a card comes with.
namespace sim::pkcs15 {

inline constexpr std::string_view kAid = "a000000063504b43532d3135";
inline constexpr uint16_t kOdfId = 0x5031;
inline constexpr uint16_t kTokenInfoId = 0x5032;

enum class Directory : uint8_t {
    PrivateKeys = 0,
    PublicKeys = 1,
    SecretKeys = 3,
    Certificates = 4,
    TrustedCertificates = 5,
    Data = 7,
    Pins = 8,
};
/// The file id of each directory.
using Directories = std::map<Directory, uint16_t>;

struct PinDescription {
    std::string_view label;
    uint8_t reference;
    uint8_t authId = reference;
    bool isSo = false;
    /// The reference as a DER INTEGER, with a leading 00 where bit 8 is set, and not as the bare byte.
    bool signedReference = false;
};

/// A key as PrKDF or PuKDF describe it. Contents are written as given: some cards keep bytes that are not DER.
struct KeyDescription {
    std::string_view label;
    Bytes flags;
    Bytes authId;
    Bytes id;
    Bytes usage;
    /// Only public keys say it, and only when it is false.
    bool notNative = false;
    Bytes accessFlags;
    Bytes keyReference;
    Bytes path;
    size_t modulusBits;
};

struct CertificateDescription {
    std::string_view label;
    Bytes id;
    Bytes path;
    /// Where the value lies in a file that holds several: offset and length, each as two bytes.
    std::optional<std::pair<uint16_t, uint16_t>> area{};
};

/// Each path is `parent` followed by the file id.
Bytes Odf(const Directories& directories, const Bytes& parent = {});
/// An entry of the AODF. A PIN with a fill byte is described as padded to its greatest length.
Bytes PinObject(const PinDescription& description, const Pin& pin);
/// Without label, manufacturer or a serial number to speak of.
Bytes BlankTokenInfo();
Bytes TokenInfo(ByteView serialNumber, std::string_view label);

/// An entry of the PrKDF or the PuKDF for an RSA key.
Bytes KeyObject(const KeyDescription& key);
/// The PrKDF and PuKDF entries of an RSA key pair: the private key as described, and its public, modifiable,
/// non-native half at the other path.
std::pair<Bytes, Bytes> KeyPairObjects(KeyDescription privateKey, const Bytes& publicPath);
/// The PrKDF and PuKDF entries of an RSA key pair as the AET layouts write them: a private, modifiable key for
/// signing and deciphering after authentication object 82, and its public, modifiable, non-native half.
std::pair<Bytes, Bytes> AetKeyPairObjects(std::string_view label, const Bytes& id, const Bytes& keyReference,
                                          size_t modulusBits);
/// An entry of the CDF for an X.509 certificate.
Bytes CertificateObject(const CertificateDescription& certificate);

/// A secret key as the SKDF describes it.
struct SecretKeyDescription {
    /// Which alternative of the secret-key choice: des3Key [4], or otherKey [14] (which names AES-128-CBC), or the
    /// universal genericSecretKey SEQUENCE.
    enum class Choice { Des3, Other, Generic };

    std::string_view label;
    Bytes authId;
    Bytes id;
    Bytes keyReference;
    size_t bits;
    Bytes path;
    Choice choice = Choice::Des3;
};
/// An entry of the SKDF: a private, modifiable key that enciphers and deciphers.
Bytes SecretKeyObject(const SecretKeyDescription& key);

}  // namespace sim::pkcs15
