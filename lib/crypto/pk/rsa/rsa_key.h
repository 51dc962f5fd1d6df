#pragma once

#include "lib/crypto/component.h"
#include "lib/crypto/padding/padding.h"
#include "lib/crypto/pk/key_interfaces.h"
#include "lib/math/modulo_ring.h"

namespace tul {

/// An RSA key in memory: public, private without its primes, or complete. It signs with "PKCS1V1_5EMSA" and encrypts
/// with "RSAES" unless told otherwise. A parameter that it refuses, with KeyException, changes nothing.
///
/// Setting the modulus or a size forgets the primes. Once both primes are set, setting one exponent computes the other;
/// a public exponent that already fits the new private one stays.
class RSAKey : public IRSAKey {
public:
    RSAKey() = default;
    /// See Import.
    explicit RSAKey(const Blob& encoded);

    std::unique_ptr<IKey> Clone() const override;
    /// Reads PKCS#8, or the library's own form, whose numbers are taken unchecked.
    void Import(const Blob& encoded) override;
    /// Secret is refused, and any type that is not private gives the public key.
    Blob Export(KeyExportType type) const override;

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    /// Keeps the primes and the public exponent where they are set. By default the modulus has 1024 bits and the
    /// exponent is a random one of 32, so a caller who wants 65537 sets it first.
    void Generate(IRNGAlg* generator) override;
    /// Always throws KeyException.
    void Derive(const Blob& input, const Blob& parameters) override;

    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& signature) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, RSAKey>; }

    void SetEMSA(std::unique_ptr<IEMSAAlg> encoder) override { encoder_.Set(std::move(encoder)); }
    IEMSAAlg& GetEMSA() override { return encoder_.Get(); }
    const IEMSAAlg& GetEMSA() const override { return encoder_.Get(); }
    void SetPadding(std::unique_ptr<IPadding> padding) override { padding_.Set(std::move(padding)); }
    void SetPadding(std::string_view name) override { padding_.SetByName(name); }
    IPadding& GetPadding() override { return padding_.Get(); }
    const IPadding& GetPadding() const override { return padding_.Get(); }

    /// d mod (p - 1), d mod (q - 1) and q^-1 mod p, in two's complement; empty without the primes they need.
    Blob GetExponent1() const;
    Blob GetExponent2() const;
    Blob GetCoefficient() const;

private:
    static constexpr int32_t kMinimumPrimeSize = 8;
    static constexpr int32_t kMinimumModulusSize = 2 * kMinimumPrimeSize;

    bool HasPrimes() const { return !p_.IsZero() && !q_.IsZero(); }
    void SetNumber(KeyParam id, const Integer& value);
    void SetPrivateExponent(const Integer& d);
    void SetPublicExponent(const Integer& e);
    void SetModulus(const Integer& n);
    void SetPrimes(const Integer& p, const Integer& q);
    void SetPublicSize(int32_t bits);
    void SetSizes(int32_t modulusSize, int32_t primePSize);
    int32_t CheckedPrimeSize(int32_t bits, const char* where) const;
    void GeneratePrimes(IRNGAlg& generator);
    const Integer& PublicExponent() const;
    const Integer& PrivateExponent() const;

    ModuloRing ring_ = CreateModuloRing(1);
    // Zero where the key does not have them.
    Integer e_;
    Integer d_;
    Integer p_;
    Integer q_;

    int32_t modulusSize_ = 1024;
    int32_t primePSize_ = 0;  ///< 0 for half the modulus.
    int32_t publicSize_ = 32;

    Component<IPadding> padding_{PaddingReg::CreatePadding, "RSAES"};
    Component<IEMSAAlg> encoder_{EMSAReg::CreateEMSAAlg, "PKCS1V1_5EMSA"};
};

inline constexpr Factory<IKey> CreateRSAKey = &Create<IKey, RSAKey>;

}  // namespace tul
