#pragma once

#include <functional>
#include <string>

#include "lib/cards/token/token.h"
#include "lib/crypto/pk/key_interfaces.h"

namespace tul {

class ISCardOS;
class SCardToken;

/// A private key that stays on its token. It and its copies must not outlive the token, whose lock the caller holds.
class ITokenKey : public ISignatureKey {
public:
    /// DER; empty if the token has none for this key.
    virtual Blob GetCertificate() const = 0;
    /// Owned by this key; null if it is not known.
    virtual IKey* GetPublicKey() const = 0;
    /// The family's identifier of the key, if it has one.
    virtual Blob GetKeyReference() const = 0;
    /// In bits, a multiple of 8.
    virtual int32_t GetKeySize() const = 0;

    /// The PIN that protects the key.
    virtual ITokenPIN& GetPIN() = 0;
    /// Throws unless the PIN's flags share a bit with the key's usage.
    virtual void SetPIN(ITokenPIN& pin) = 0;
    virtual void VerifyPIN(const Blob& value) = 0;

    /// Signs what the finalised encoder holds.
    virtual Blob SignData(IEMSAAlg& encoder) = 0;
    virtual Blob SignData(const Blob& hash) = 0;
    virtual Blob DecryptData(const Blob& cryptogram) = 0;
    /// Whether DecryptData leaves the padding in place.
    virtual bool NeedsUnpad() const = 0;
    virtual Blob AgreeKey(const Blob& input) = 0;

    /// Makes the card use this key for the next operation, which is one of key_usage.
    virtual void ManageSecurityEnvironment(int32_t usage) = 0;
    virtual void ResetCard() = 0;
};

/// The base of the keys on smart cards. A family supplies Clone, GetCertificate and, as a rule,
/// ManageSecurityEnvironment. All that is public, unknown parameters included, is passed on to the public key.
class TokenKey : public ITokenKey {
public:
    /// Does nothing.
    void Import(const Blob& /*encoded*/) override {}
    /// Only the public parts.
    Blob Export(KeyExportType type) const override;

    void SetParam(KeyParam id, std::string_view text) override;
    /// Usage and KeyNumber can be set only while they are 0. KeySize and ModulusSize set the size for a generation.
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    /// KeySize is in bits, and so is EncodedLength, which is one byte less.
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    // These two throw.
    void Generate(IRNGAlg* generator) override;
    void Derive(const Blob& input, const Blob& parameters) override;

    /// Signing and decrypting work on a copy of the key, with the parameters that it has now.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const override;
    Factory<IKey> GetCreatePointer() const override;

    void SetEMSA(std::unique_ptr<IEMSAAlg> encoder) override;
    IEMSAAlg& GetEMSA() override;
    const IEMSAAlg& GetEMSA() const override;

    /// That of the certificate, made on first use.
    IKey* GetPublicKey() const override;
    Blob GetKeyReference() const override { return {}; }
    /// That of the public key; 1024 if there is none to be had.
    int32_t GetKeySize() const override;

    /// Unless one was set, the token's first PIN whose flags share a bit with the key's usage.
    ITokenPIN& GetPIN() override;
    void SetPIN(ITokenPIN& pin) override;
    void VerifyPIN(const Blob& value) override;

    // Each of these four runs through Perform.
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;
    Blob DecryptData(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;
    bool NeedsUnpad() const override { return true; }

    void ManageSecurityEnvironment(int32_t /*usage*/) override {}
    void ResetCard() override;

protected:
    /// `usage` holds bits of key_usage.
    TokenKey(SCardToken& token, int32_t usage, int32_t keyNumber);
    /// The copy makes a public key of its own when it needs one.
    TokenKey(const TokenKey& other);

    ISCardOS& GetCardOS() const;
    /// Clone, as an algorithm wants it.
    std::unique_ptr<TokenKey> CloneKey() const;

    /// In one transaction, sets the security environment and runs a card operation. If that fails or gives nothing, it
    /// verifies the PIN with the value of KeyParam::Pin and tries once more; only then is an error reported.
    Blob Perform(int32_t usage, const std::function<Blob()>& operation);
    /// The same for a key that sets no security environment: `attempt` does all that the operation needs.
    Blob PerformWithPin(const std::function<Blob()>& attempt) { return PerformWithPin(pinValue_, attempt); }
    /// The same with that PIN.
    Blob PerformWithPin(const Blob& pin, const std::function<Blob()>& attempt);

    /// Gives a public key this key's encoding, hash, padding and derivator, as far as the usage needs them, and keeps
    /// it.
    IKey* KeepPublicKey(std::unique_ptr<IKey> key) const;

    SCardToken& token_;
    int32_t usage_;
    int32_t keyNumber_;
    int32_t familyValue_ = 0;
    int32_t keySizeHint_ = 1024;
    Blob pinValue_;
    std::string emsaName_ = "PKCS1V1_5EMSA";
    std::string paddingName_ = "RSAES";
    std::string derivatorName_ = "KDF1";
    std::string hashName_ = "SHA1";
    mutable std::unique_ptr<IKey> publicKey_;

private:
    /// The member that holds a parameter's name; null for other parameters.
    static std::string TokenKey::*NameOf(KeyParam id);
    IKey& PublicKeyForParameter(const char* where) const;
    IKey& PublicKeyForAlgorithm() const;
    void RequireUsage(int32_t usage) const;
    ISignatureKey& GetVerifyKey() const;

    ITokenPIN* pin_ = nullptr;
};

}  // namespace tul
