#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "lib/core/blob.h"

namespace test {

enum class RsaPadding {
    Pkcs1,
    Pss,  ///< With MGF1 over the same hash and a salt as long as the digest.
    None,
};

/// A key in OpenSSL's hands: the second opinion on our keys, signatures and ciphertexts. Whatever OpenSSL refuses
/// throws std::runtime_error, except in Verifies.
class OpenSslKey {
public:
    static OpenSslKey Rsa(unsigned bits = 2048);
    static OpenSslKey Rsa(unsigned bits, unsigned publicExponent);
    /// 1024 bits, with a q of 160.
    static OpenSslKey Dsa();
    /// In the 1024-bit group of RFC 5114.
    static OpenSslKey Dh();
    /// It writes its curve as explicit parameters, which our PKCS#8 import needs.
    static OpenSslKey Ec(const char* curve = "prime256v1");

    /// From DER: PKCS#8, a SubjectPublicKeyInfo, a certificate.
    static OpenSslKey FromPrivateKeyInfo(tul::ByteView der);
    static OpenSslKey FromPublicKeyInfo(tul::ByteView der);
    static OpenSslKey FromCertificate(tul::ByteView der);
    /// From unsigned numbers.
    static OpenSslKey FromRsaPublicKey(tul::ByteView modulus, tul::ByteView exponent);

    tul::Blob PrivateKeyInfo() const;
    tul::Blob PublicKeyInfo() const;
    /// A number by OpenSSL's name ("n", "e", "d", "rsa-factor1", "p", "priv", "qx"), unsigned and without leading
    /// zeros.
    tul::Blob Number(const char* name) const;
    /// The same in two's complement, as our keys give and take it.
    tul::Blob SignedNumber(const char* name) const;
    /// The public point of an EC key, uncompressed: 04, x, y, each as long as the field.
    tul::Blob UncompressedPoint() const;

    /// With a null hash, `data` is what is signed: a digest, a DigestInfo or a whole block. DSA and ECDSA use DER.
    tul::Blob Sign(const char* hash, tul::ByteView data, RsaPadding padding = RsaPadding::Pkcs1) const;
    bool Verifies(const char* hash, tul::ByteView data, tul::ByteView signature,
                  RsaPadding padding = RsaPadding::Pkcs1) const;
    tul::Blob Encrypt(tul::ByteView message, RsaPadding padding = RsaPadding::Pkcs1) const;
    tul::Blob Decrypt(tul::ByteView ciphertext, RsaPadding padding = RsaPadding::Pkcs1) const;
    /// The shared value, with the length of the field.
    tul::Blob AgreeWith(const OpenSslKey& peer) const;

    /// A version 3 certificate for this key in DER, valid from now for a year. Without an issuer it is self-signed.
    tul::Blob Certificate(const std::string& commonName, const OpenSslKey* issuer = nullptr,
                          const char* hash = "SHA256") const;

    EVP_PKEY* get() const { return key_.get(); }

private:
    explicit OpenSslKey(EVP_PKEY* key);

    std::shared_ptr<EVP_PKEY> key_;
};

/// An ECDSA signature as PKCS#11 gives it, r and s of half its length each, in the DER that OpenSSL takes.
tul::Blob DerOfPlainSignature(tul::ByteView signature);

/// The certificate that the bytes begin with, as OpenSSL reads it, without what follows it (as the zeros of a file of a
/// fixed size); empty if they begin with none.
tul::Blob LeadingCertificate(tul::ByteView bytes);

}  // namespace test
