#pragma once

#include "lib/cards/token/token_key.h"

namespace tul {

class GemSafeToken;

/// A certificate of the object file, with what its header says about it: a 20-byte key identifier after the bytes
/// 14 k, and a name as the first item of one length byte, the byte k and the text, where k is the header's last
/// byte.
class GemSafeCertificate {
public:
    GemSafeCertificate(Blob value, const Blob& header);

    const Blob& GetValue() const { return value_; }
    const Blob& GetKeyIdentifier() const { return keyIdentifier_; }
    const Blob& GetName() const { return name_; }
    uint8_t GetKeyNumber() const { return keyNumber_; }

    const Blob& GetContainerName() const { return containerName_; }
    void SetContainerName(const Blob& name) { containerName_ = name; }
    void SetKeyIdentifier(const Blob& identifier) { keyIdentifier_ = identifier; }
    /// Whether the public-key file holds the certificate's key.
    bool HasKey() const { return hasKey_; }
    void SetHasKey() { hasKey_ = true; }

private:
    Blob value_;
    Blob keyIdentifier_;
    Blob name_;
    Blob containerName_;
    uint8_t keyNumber_ = 0;
    bool hasKey_ = false;
};

/// A container record of the object file: "CSP", a name and the key reference, which names the identifier of the
/// container's certificate after 01 and its length.
struct GemSafeContainer {
    Blob name;
    Blob application;
    Blob keyReference;
    size_t header = 0;  ///< The number of the certificate header that holds it.
    uint8_t reference = 0;

    /// The certificate identifier of the key reference; empty if it names none.
    Blob CertificateIdentifier() const;
};

/// The private key of a container, signing and deciphering after MSE and the user PIN.
class GemSafeTokenKey : public TokenKey {
public:
    GemSafeTokenKey(GemSafeToken& token, uint8_t keyNumber, Blob identifier, Blob name,
                    const GemSafeCertificate* certificate);
    GemSafeTokenKey(const GemSafeTokenKey& other);

    std::unique_ptr<IKey> Clone() const override;

    /// That of the certificate's container, else the key's own.
    Blob GetContainerName() const;
    void LinkCertificate(const GemSafeCertificate& certificate);
    const Blob& GetIdentifier() const { return identifier_; }
    const Blob& GetName() const { return name_; }
    void SetName(const Blob& name) { name_ = name; }
    bool HasCertificate() const { return certificate_ != nullptr; }

    using TokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;
    Blob GetKeyReference() const override;
    Blob GetCertificate() const override;
    void VerifyPIN(const Blob& value) override;

    /// Verifies the PIN that the key holds, then chooses the key for signing (usage Sign) or deciphering.
    void ManageSecurityEnvironment(int32_t usage) override;
    using TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob DecryptData(const Blob& cryptogram) override;
    /// The card takes the padding off.
    bool NeedsUnpad() const override { return false; }

private:
    GemSafeToken& gemSafe_;
    const GemSafeCertificate* certificate_;
    Blob identifier_;
    Blob name_;
};

}  // namespace tul
