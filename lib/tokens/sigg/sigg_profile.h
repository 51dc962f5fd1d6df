#pragma once

#include <memory>

#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_key.h"

namespace tul {

/// The signature PIN of the SigG application: 6 to 8 bytes, or a format-2 block where the card asks for one.
class SigGPIN : public SCardPIN {
public:
    SigGPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, bool format2);

    std::unique_ptr<ITokenPIN> Clone() const override;
    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// The same as SetPINValue: the unblocking code needs no PIN of its own.
    void UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
    /// RESET RETRY COUNTER with the 8-byte unblocking code `authValue`; `authPin` plays no part.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

    /// Up to 12 digits.
    static Blob ConvertToFormat2(const Blob& pin);

private:
    Blob AsSent(const Blob& pin) const { return format2_ ? ConvertToFormat2(pin) : pin; }
    void Send(std::string_view header, const Blob& data, std::string_view where);

    bool format2_;
};

/// The one key of a SigG card, which only signs: by the card's own steps where its information file names them. The
/// card forgets the PIN after each signature.
class SigGKey : public TokenKey {
public:
    SigGKey(SCardToken& token, Blob certificate, std::vector<Blob> commands);

    std::unique_ptr<IKey> Clone() const override;
    using TokenKey::SetParam;
    /// The PIN is presented at once, and kept for the one signature that it opens, whichever copy of the key makes it.
    void SetParam(KeyParam id, const Blob& value) override;
    Blob GetCertificate() const override { return certificate_; }
    using TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob DecryptData(const Blob& cryptogram) override;
    void ManageSecurityEnvironment(int32_t usage) override;

private:
    Blob SendAPDUSequence(IEMSAAlg& encoder);

    Blob certificate_;
    std::vector<Blob> commands_;
    /// Shared by the copies of the key, until the signature that takes it.
    std::shared_ptr<Blob> presentedPin_;
};

/// The read-only qualified-signature card: its holder's certificate and key, and one PIN.
class SigGProfile : public SCardToken {
public:
    explicit SigGProfile(ISCardOS& os);

    std::string GetProfileName() override;
    Blob GetSerialNumber() override { return serialNumber_; }
    Blob GetTokenData() override { return tokenData_; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void WriteCertificate(const Blob& certificate, const IKey* key) override;

    /// The value of the n-th element (from 1) of `data` with this tag, or the whole element if it is constructed; empty
    /// if there is none.
    static Blob FindTagged(const Blob& data, uint32_t tag, size_t n);

private:
    void ReadCardData();
    void ReadSignatureInfo();
    void InitKeysAndPINs();
    Blob ReadCertificate(const Blob& fileId);

    std::string name_;
    Blob serialNumber_;
    Blob tokenData_;
    Blob userCertificateFile_;
    Blob secondCertificateFile_;
    bool format2_ = false;
    uint8_t pinReference_ = 0x81;
    std::vector<Blob> commands_;
};

/// The last resort of the recognition.
bool DetectSigGToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateSigGToken(ISCardOS& os);

}  // namespace tul
