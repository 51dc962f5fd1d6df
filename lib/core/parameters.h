#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// The parameters of keys and their components. A number in a Blob is big-endian two's complement, so an unsigned value
/// whose top bit is set needs a 00 in front. As text, numbers are decimal and components go by their registry names.
enum class KeyParam : int32_t {
    Verifying = 103,  ///< int: an encoding serves a verification
    MACType = 104,    ///< text: the type of an IES key's MAC key

    Cipher = 300,              ///< text
    Padding = 301,             ///< text
    Derivator = 302,           ///< text
    Mode = 303,                ///< text
    KeySize = 304,             ///< int: bytes of a secret key, bits of an encoding
    RawKey = 305,              ///< Blob
    IV = 306,                  ///< Blob
    BlockSize = 307,           ///< int, read only: bytes
    EffectiveKeyLength = 308,  ///< int: bytes, for RC2

    Encoding = 400,       ///< text: the signature encoding
    PrivateKey = 401,     ///< RSA and EC d, DSA and DH x
    PublicKey = 402,      ///< RSA e, DSA and DH y, the encoded EC point
    PublicSize = 403,     ///< int: bits of the RSA public exponent
    AgreementType = 406,  ///< text: the type of an IES key's agreement key

    Modulus = 500,
    PrimeP = 501,
    PrimeQ = 502,
    ModulusSize = 503,  ///< int: bits
    PrimePSize = 504,   ///< int: bits
    PrimeQSize = 505,   ///< int: bits

    Curve = 600,  ///< int or text: a named curve
    PointX = 601,
    PointY = 602,
    CurveParameters = 607,  ///< Blob: ECParameters in DER

    DomainP = 700,
    DomainQ = 701,
    DomainG = 702,
    DomainCofactor = 703,
    CofactorCompatible = 704,  ///< int
    DomainValid = 706,         ///< int, read only

    // Of keys on a card.
    Pin = 800,                 ///< Blob or text, write only: the PIN that the key presents
    FamilyValue = 810,         ///< int: its meaning is the card family's
    PinNotSet = 824,           ///< int, read only: 1 while the key has no PIN, or its PIN still has the transport value
    ApplicationNumber = 827,   ///< int, read only: which of the card's applications holds the key
    Usage = 828,               ///< int: key_usage bits
    Certificate = 830,         ///< Blob, read only: DER
    Kind = 831,                ///< int, read only: a KeyKind
    KeyNumber = 832,           ///< int: how the card family refers to the key
    DirectoryIndex = 833,      ///< int: the key's entry in a zr profile; 0 while it is not stored
    Identifier = 834,          ///< Blob, read only: the id that the key shares with its certificate
    KeyInfo = 835,             ///< Blob: the encoded information record of a secret key
    ContainerName = 836,       ///< Blob, read only
    IsDefaultContainer = 837,  ///< int, read only

    Hash = 1100,           ///< text
    Salt = 1101,           ///< Blob
    SaltLength = 1102,     ///< int: bytes
    EncodedLength = 1103,  ///< int, read only: bytes

    GeneratorState = 1200,  ///< Blob or text

    CertificateSubject = 1302,  ///< Blob, read only: the subject of the certificate of a key on a card
};

/// Parameters by id, as keys and their components have them. Each class refuses the ids that it does not know.
class IParameters {
public:
    virtual ~IParameters() = default;

    virtual void SetParam(KeyParam id, std::string_view text) = 0;
    virtual void SetParam(KeyParam id, int32_t value) = 0;
    virtual void SetParam(KeyParam id, const Blob& value) = 0;
    virtual int32_t GetParam(KeyParam id) const = 0;
    /// A text comes as its characters, without a terminator.
    virtual void GetParam(KeyParam id, Blob& value) const = 0;

    Blob GetBlobParam(KeyParam id) const {
        Blob value;
        GetParam(id, value);
        return value;
    }
    std::string GetTextParam(KeyParam id) const { return std::string(AsText(GetBlobParam(id))); }
};

}  // namespace tul
