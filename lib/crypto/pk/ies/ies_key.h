#pragma once

#include "lib/crypto/mac/mac_key.h"
#include "lib/crypto/pk/key_interfaces.h"

namespace tul {

/// A key that encrypts with an agreement key, "ECDH" by default, and a MAC key, "HashMAC" by default.
class IIESKey : public IKey {
public:
    virtual void SetMAC(std::unique_ptr<IMACKey> mac) = 0;
    virtual IMACKey& GetMAC() const = 0;
    virtual void SetAgreement(std::unique_ptr<IAgreementKey> agreement) = 0;
    virtual IAgreementKey& GetAgreement() const = 0;
};

/// The library's own integrated encryption scheme. KeyParam::MACType and KeyParam::AgreementType choose the two keys;
/// all other parameters are the agreement key's.
///
/// It makes no ephemeral key, so all messages between two keys are masked with the same bytes unless the sender calls
/// Generate before each. Use it for nothing new.
class IESKey final : public IIESKey {
public:
    IESKey() = default;
    IESKey(const IESKey& other);

    std::unique_ptr<IKey> Clone() const override { return tulnew<IESKey>(*this); }
    /// SEQUENCE { IA5String "IES", SEQUENCE { agreement key, MAC key } }. The type of export is the agreement key's.
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override { GetAgreement().SetParam(id, value); }
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override { return GetAgreement().GetParam(id); }
    void GetParam(KeyParam id, Blob& value) const override;

    void Generate(IRNGAlg* generator) override { GetAgreement().Generate(generator); }
    /// Always throws KeyException.
    void Derive(const Blob& input, const Blob& parameters) override;

    /// Decrypts.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    /// Encrypts for the exported IES key.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& recipient) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, IESKey>; }

    void SetMAC(std::unique_ptr<IMACKey> mac) override { mac_ = std::move(mac); }
    IMACKey& GetMAC() const override;
    void SetAgreement(std::unique_ptr<IAgreementKey> agreement) override { agreement_ = std::move(agreement); }
    IAgreementKey& GetAgreement() const override;

private:
    mutable std::unique_ptr<IAgreementKey> agreement_;
    mutable std::unique_ptr<IMACKey> mac_;
};

inline constexpr Factory<IKey> CreateIESKey = &Create<IKey, IESKey>;

}  // namespace tul
