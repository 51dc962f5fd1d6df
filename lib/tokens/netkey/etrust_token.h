#pragma once

#include "lib/cards/token/scard_token.h"
#include "lib/tokens/netkey/tcos_key.h"

namespace tul {

/// A key of the eTrust card, whose certificate is the token's of the same usage.
class eTrustKey : public TcosKey {
public:
    eTrustKey(SCardToken& token, int32_t usage, uint8_t reference, Blob application);

    std::unique_ptr<IKey> Clone() const override;
    Blob GetCertificate() const override;
};

/// The read-only eTrust card on TCOS 2: a signature application and the applications DF02 and DF03, each with a key
/// and a PIN of its own, and no EF.DIR.
class eTrustToken : public SCardToken {
public:
    explicit eTrustToken(ISCardOS& os);

    TokenState GetTokenState() override { return TokenState::HasKeys; }
    std::string GetProfileName() override { return "eTRUST card"; }
    Blob GetSerialNumber() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    size_t GetCertificateCount() override;
    /// The PIN of each application, which its key presents the login's value to, the signature application's first.
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override { ChangeLoginPins(oldPin, newPin); }

private:
    void ReadCertificate(int32_t usage, uint16_t fileId);
};

bool DetecteTrustToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateeTrustToken(ISCardOS& os);

}  // namespace tul
