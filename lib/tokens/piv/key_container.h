#pragma once

#include "lib/cards/encoding/info_records.h"

// A key container is the data object that describes a key slot. The standard puts a certificate there (70, 71, FE). We
// add the key's label and id (72) and, until there is a certificate, put the public key (7F49) in its place.

namespace tul::piv {

/// What is absent or damaged is empty.
struct KeyData {
    Blob modulus;
    Blob publicExponent;
    Blob label;
    Blob id;
    Blob certificate;  ///< Decompressed. It need not be one that can be parsed.
};

/// Never fails.
KeyData ParseKeyContainer(ByteView container);
/// The modulus and the exponent in the card's answer to a key generation. Never fails.
KeyData ParsePublicKey(ByteView answer);
/// The value of an element 70, decompressed; empty if it can't be, or holds more than kMaxInflatedSize.
Blob InflateCertificate(ByteView compressed);
/// Whether it has a certificate or a public key, even a damaged one.
bool DescribesKey(ByteView container);

Blob MakeCertificateContainer(const Blob& certificate, const CertificateInfoRecord& record);
/// `publicKey` is the card's answer to the generation.
Blob MakePublicKeyContainer(const Blob& publicKey, const CertificateInfoRecord& record);
/// The container with another record. Its certificate or public key stays byte for byte, compressed or not.
Blob ReplaceKeyRecord(ByteView container, const CertificateInfoRecord& record);

}  // namespace tul::piv
