#pragma once

#include <string>

#include "sim/core/cipher.h"
#include "sim/core/pin.h"

namespace sim {

/// An RSA key in the form that cards keep. All numbers are unsigned and big-endian.
struct RsaKey {
    static RsaKey Generate(size_t bits);

    /// Whether the seven numbers are one key.
    bool IsConsistent() const;
    /// The bare private-key operation. Refuses a block that is not as long as the modulus, or not below it.
    Bytes Apply(ByteView block) const;

    void Persist(Archive& archive) { archive(modulus, exponent, p, q, dP, dQ, qInverse); }

    Bytes modulus{}, exponent{}, p{}, q{}, dP{}, dQ{}, qInverse{};
};

struct EcKey {
    /// `curve` is a name that OpenSSL knows, such as "prime192v1".
    static EcKey Generate(const std::string& curve);

    /// ECDSA over a digest, as the DER SEQUENCE of r and s.
    Bytes Sign(ByteView digest) const;

    void Persist(Archive& archive) { archive(point, privateKeyDer); }

    /// 04, X, Y.
    Bytes point{};
    Bytes privateKeyDer{};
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
