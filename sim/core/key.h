#pragma once

#include <string>

#include "sim/core/cipher.h"
#include "sim/core/pin.h"

namespace sim {

/// Tags of an RSA public key in ISO 7816-8.
namespace public_key {
inline constexpr uint32_t Template = 0x7F49;
inline constexpr uint32_t Modulus = 0x81;
inline constexpr uint32_t Exponent = 0x82;
}  // namespace public_key

/// An RSA key in the form that cards keep. All numbers are unsigned and big-endian.
struct RsaKey {
    static RsaKey Generate(size_t bits);
    /// The key whose modulus, public and private exponent these are, with the factors that they reveal. Refuses
    /// numbers that are no RSA key with `sw::WrongData`.
    static RsaKey FromPrivateExponent(ByteView modulus, ByteView exponent, ByteView privateExponent);
    /// The key of two primes and a public exponent. Refuses numbers that make no key with `sw::WrongData`.
    static RsaKey FromPrimes(ByteView p, ByteView q, ByteView exponent);
    /// The key of a modulus and both exponents, for cards that are given no primes. Refuses numbers that make no key
    /// with `sw::WrongData`.
    static RsaKey FromExponents(ByteView modulus, ByteView exponent, ByteView privateExponent);

    /// The key of the five numbers of the Chinese remainder theorem, for cards that are not given the public
    /// exponent; it has none. Refuses factors that make no modulus with `sw::WrongData`.
    static RsaKey FromCrt(ByteView p, ByteView q, ByteView dP, ByteView dQ, ByteView qInverse);

    /// Whether the seven numbers are one key.
    bool IsConsistent() const;
    /// The bare private-key operation. Refuses a block that is not as long as the modulus, or not below it.
    Bytes Apply(ByteView block) const;

    /// The signature over a block of PKCS#1 v1.5 type 1. Refuses a message that does not fit.
    Bytes SignPadded(ByteView message) const;
    /// The message in a block of type 2. Refuses any other block with `sw::WrongData`.
    Bytes DecryptPadded(ByteView cryptogram) const;
    /// The data object 7F49 of ISO 7816-8.
    Bytes PublicKeyObject() const;
    /// d, the inverse of the public exponent modulo (p - 1)(q - 1), without leading zeros.
    Bytes PrivateExponent() const;

    void Persist(Archive& archive) { archive(modulus, exponent, p, q, dP, dQ, qInverse); }

    Bytes modulus{}, exponent{}, p{}, q{}, dP{}, dQ{}, qInverse{};
};

/// The bare RSA operation for a card that keeps only the modulus and the private exponent of a key. Refuses a block
/// that is not as long as the modulus, or not below it.
Bytes ApplyPrivateExponent(ByteView modulus, ByteView privateExponent, ByteView block);
/// A block of PKCS#1 v1.5 type 1 of `size` bytes around the message. Refuses a message that does not fit.
Bytes SignatureBlock(ByteView message, size_t size);
/// The message in a block of type 2. Refuses any other block with `sw::WrongData`.
Bytes MessageOfBlock(ByteView block);

struct CertifiedKey {
    /// The certificate is self-signed and valid for ten years.
    static CertifiedKey Generate(size_t bits, const std::string& commonName);

    RsaKey key;
    Bytes certificate;
};

struct EcKey {
    /// `curve` is a name that OpenSSL knows, such as "prime192v1".
    static EcKey Generate(const std::string& curve);

    /// ECDSA over a digest, as the DER SEQUENCE of r and s.
    Bytes Sign(ByteView digest) const;
    /// ECDSA over a digest: r and s, each as long as the order.
    Bytes SignPlain(ByteView digest) const;
    /// Diffie-Hellman: the x coordinate of the private value times the other party's point (04, X, Y). Refuses a
    /// point that is not on the curve with `sw::WrongData`.
    Bytes Agree(ByteView point) const;

    void Persist(Archive& archive) { archive(point, privateKeyDer); }

    /// 04, X, Y.
    Bytes point{};
    Bytes privateKeyDer{};
};

struct CertifiedEcKey {
    /// The certificate is self-signed with SHA-256 and valid for ten years.
    static CertifiedEcKey Generate(const std::string& curve, const std::string& commonName);

    EcKey key;
    Bytes certificate;
};

struct SecretKey {
    void Persist(Archive& archive) { archive(cipher, value); }

    Cipher cipher = Cipher::Des;
    Bytes value{};
};

/// One key of any kind, and who may use it.
struct KeySlot {
    void Persist(Archive& archive) { archive(rsa, ec, secret, use); }

    std::optional<RsaKey> rsa{};
    std::optional<EcKey> ec{};
    std::optional<SecretKey> secret{};
    Access use{};
};

}  // namespace sim
