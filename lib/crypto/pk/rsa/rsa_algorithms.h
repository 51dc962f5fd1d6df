#pragma once

#include <optional>

#include "lib/crypto/padding/padding.h"
#include "lib/crypto/pk/pk_ciph_alg.h"
#include "lib/crypto/pk/signature_alg.h"
#include "lib/math/modulo_ring.h"

/// The algorithms that an RSAKey creates. Whatever their names say, they work with any padding or encoding.
namespace tul::pk {

/// One half of an RSA key. A ring that knows its primes makes the powers faster.
class RSA {
public:
    /// m^exponent mod n. Throws LogicalException unless 0 <= m < n.
    static Integer rsaep(const ModuloRing& ring, const Integer& exponent, const Integer& m);
    /// The same for any number, which is reduced first.
    static Integer rsadp(const ModuloRing& ring, const Integer& exponent, const Integer& c);

protected:
    RSA(ModuloRing ring, Integer exponent) : ring_(std::move(ring)), exponent_(std::move(exponent)) {}

    const Integer& Modulus() const { return ring_->GetModulus(); }
    size_t ModulusLength() const { return Modulus().ByteLength(); }
    /// rsaep, from bytes to as many bytes as the modulus has.
    Blob TransformBlock(const Blob& block) const;
    /// rsadp
    Integer Recover(const Integer& number) const { return rsadp(ring_, exponent_, number); }

private:
    ModuloRing ring_;
    Integer exponent_;
};

/// Pads and encrypts one block. The output has the length of the modulus.
class RSAESv1_5EncAlg final : private RSA, public PKCiphAlg {
public:
    RSAESv1_5EncAlg(ModuloRing ring, Integer e, std::unique_ptr<IPadding> padding);

private:
    Blob finalizeImpl(const Blob& message) override;

    std::unique_ptr<IPadding> padding_;
};

/// Decrypts one block, which the padding gets at the length of the modulus. A ciphertext that is not below the modulus
/// is refused with the PaddingException "decoding error", the padding's own.
class RSAESv1_5DecAlg final : private RSA, public PKCiphAlg {
public:
    RSAESv1_5DecAlg(ModuloRing ring, Integer d, std::unique_ptr<IPadding> padding);

private:
    Blob finalizeImpl(const Blob& ciphertext) override;

    std::unique_ptr<IPadding> padding_;
};

/// The signature has the length of the modulus.
class RSASSAv1_5SignAlg final : private RSA, public Signer {
public:
    RSASSAv1_5SignAlg(ModuloRing ring, Integer d, std::unique_ptr<IEMSAAlg> encoder);

private:
    Blob Sign(const Blob& encoded) override { return TransformBlock(encoded); }
};

/// An encoder that is a PKCS1V1_5EMSA over SHA-1, as by default, switches to the hash that the signature names.
///
/// Whatever the verdict, the output is the block found in the signature. It is empty if there is none: the signature
/// is longer than the modulus or not below it, or it holds a number that is too long for the encoding.
class RSASSAv1_5VerAlg final : private RSA, public Verifier {
public:
    RSASSAv1_5VerAlg(ModuloRing ring, Integer e, Blob signature, std::unique_ptr<IEMSAAlg> encoder);

private:
    bool Verify(const Blob& encoded) override;
    const Blob& ReceivedBlock();
    void AdoptHash();

    Blob signature_;
    std::optional<Blob> received_;
};

}  // namespace tul::pk
