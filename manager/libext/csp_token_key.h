#pragma once

#include <memory>
#include <string>

#include "lib/cards/token/token_key.h"
#include "lib/core/ref.h"
#include "manager/libext/csp_handle.h"

namespace tul {

class CSPToken;
class CSPTokenState;

/// One key container of a CSPToken: an RSA key pair that stays in the provider, with at most one certificate on it.
/// Its public half, exported once, answers every public question and runs encryption and verification in software;
/// signing and decryption go to the provider. The keys in the token's list belong to it; every other key, and every
/// copy, keeps what it needs of the token for as long as it lives.
class CSPTokenKey : public ITokenKey {
public:
    /// `container` is a listed container's bare name, or the full path of a container that Generate makes.
    CSPTokenKey(CSPToken& token, std::string container, uint32_t keySpec = platform::capi::kKeyExchange);
    CSPTokenKey(CSPTokenState& token, std::string container, uint32_t keySpec = platform::capi::kKeyExchange);
    /// A key of the token's own list, which holds no reference to the token that owns it.
    static std::unique_ptr<CSPTokenKey> Listed(CSPTokenState& token, std::string container);
    ~CSPTokenKey() override;

    /// The same container and key spec, with handles of its own.
    std::unique_ptr<IKey> Clone() const override { return CloneKey(); }
    std::unique_ptr<CSPTokenKey> CloneKey() const;
    /// Throws: keys go into the provider only by Generate.
    void Import(const Blob& encoded) override;
    /// That of the public key.
    Blob Export(KeyExportType type) const override;

    /// Encoding and Hash go to the public key; Pin verifies the value at the provider.
    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    /// Usage is signing and decryption, and Kind a private key, for every container.
    int32_t GetParam(KeyParam id) const override;
    /// Certificate reads the container's; other ids go to the public key.
    void GetParam(KeyParam id, Blob& value) const override;

    /// Makes the container, which must not exist or hold no key exchange key, and a key of the provider's default
    /// length in it. Throws SmartcardException "Key exists" for a container that has one.
    void Generate(IRNGAlg* generator) override;
    void Derive(const Blob& input, const Blob& parameters) override;

    /// Signing and decryption run at the provider, on a copy of this key; the rest on the public key.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const override;
    Factory<IKey> GetCreatePointer() const override;

    void SetEMSA(std::unique_ptr<IEMSAAlg> encoder) override;
    IEMSAAlg& GetEMSA() override;
    const IEMSAAlg& GetEMSA() const override;

    /// Empty if the container holds no certificate.
    Blob GetCertificate() const override;
    /// Exported from the provider on first use.
    IKey* GetPublicKey() const override;
    Blob GetKeyReference() const override { return {}; }
    int32_t GetKeySize() const override;

    /// The token's user PIN; the provider decides which PIN guards a container.
    ITokenPIN& GetPIN() override;
    /// Does nothing.
    void SetPIN(ITokenPIN& /*pin*/) override {}
    /// Presents the PIN to the provider for this container's key exchange key.
    void VerifyPIN(const Blob& value) override;

    // The provider hashes what it signs, so it signs nothing that is encoded already.
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;
    Blob DecryptData(const Blob& cryptogram) override;
    /// The provider takes the padding off.
    bool NeedsUnpad() const override { return false; }
    Blob AgreeKey(const Blob& input) override;
    void ManageSecurityEnvironment(int32_t /*usage*/) override {}
    void ResetCard() override {}

    /// The context of the container, acquired on first use.
    platform::capi::Handle GetContext() const;
    /// The container's key of the current key spec. If it has none, the other spec is tried, and kept.
    platform::capi::Handle GetKeyHandle() const;
    /// Whether the container lacks a key of the current key spec.
    bool IsEmptyContainer() const;
    void WriteCertificate(const Blob& certificate) const;

    uint32_t GetKeySpec() const { return keySpec_; }
    const std::string& GetContainerName() const { return container_; }
    const platform::capi::Calls& GetCalls() const;

private:
    CSPTokenKey(CSPTokenState& token, Ref<CSPTokenState> hold, std::string container, uint32_t keySpec);
    std::optional<platform::capi::Handle> TryUserKey(uint32_t keySpec) const;
    ISignatureKey& PublicKey() const;

    CSPTokenState& token_;
    /// Empty for a listed key; declared before the handles, which go back to the provider first.
    const Ref<CSPTokenState> hold_;
    const std::string container_;
    mutable uint32_t keySpec_;
    mutable CSPHandle context_;
    mutable CSPHandle key_;
    mutable std::unique_ptr<ISignatureKey> publicKey_;
};

}  // namespace tul
