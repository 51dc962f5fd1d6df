#pragma once

#include "lib/cards/token/scard_token.h"
#include "lib/tokens/netkey/netkey_pin.h"
#include "lib/tokens/netkey/tcos_key.h"

namespace tul {

namespace netkey {
struct PinRow;
}

/// A key of a NetKey card, with the public key of its record file. Its certificate is the token's whose public key
/// is this one.
class NetKey : public TcosKey {
public:
    /// A key that is on no card yet.
    explicit NetKey(SCardToken& token);
    /// `modulus` and `exponent` unsigned, as the card gives them.
    NetKey(SCardToken& token, Blob modulus, Blob exponent, uint8_t applicationNumber, Blob application, int32_t usage,
           uint8_t reference);
    NetKey(const NetKey& other);

    std::unique_ptr<IKey> Clone() const override;
    /// Also PinNotSet and ApplicationNumber.
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;
    Blob GetCertificate() const override;
    IKey* GetPublicKey() const override;
    int32_t GetKeySize() const override;

    uint8_t GetApplicationNumber() const { return applicationNumber_; }
    /// Whether this key has the public key of that certificate.
    bool Matches(const Blob& certificate) const;

private:
    Blob modulus_;
    Blob exponent_;
    uint8_t applicationNumber_ = 0;
    mutable Blob certificate_;
};

/// What tells the NetKey cards apart.
struct NetKeyVariant {
    std::string_view profileName;
    std::string_view application;  ///< Of the keys, the certificates and the PINs.
    uint8_t applicationNumber;
    /// The card's global PIN 00 comes first and protects the keys, and the PINs tell their tries.
    bool globalPin;
    /// E4: a second key set in the SigG application, and a deciphering key in a third application.
    bool furtherApplications;
};

/// The TCOS 2 NetKey cards: one to three applications with keys in record files and certificates in files, of which
/// free ones take new certificates.
class NetKeyToken : public SCardToken {
public:
    static const NetKeyVariant kOld;
    static const NetKeyVariant kPks;
    static const NetKeyVariant k2000;
    static const NetKeyVariant kE4;

    NetKeyToken(ISCardOS& os, const NetKeyVariant& variant);

    TokenState GetTokenState() override;
    std::string GetProfileName() override { return std::string(variant_.profileName); }
    Blob GetSerialNumber() override;
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& certificate) override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Into the first free file of the group for the key's usage, in the key's application.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    size_t GetCertificateCount() override;
    /// Also the PINs of the keys that the user PIN does not guard, which they present its value to: the SigG PIN of
    /// the E4. The NetKey application's PINs beside the global one keep theirs.
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override { ChangeLoginPins(oldPin, newPin); }
    /// Those of the global PIN, where the card has one. No PIN of these cards is the security officer's.
    int32_t GetUserPinRetries() override;

private:
    void ReadKeys(uint8_t applicationNumber, const Blob& application);
    void AddPin(const netkey::PinRow& pin, uint8_t applicationNumber, const Blob& application);
    void ReadAdditionalKey();
    void ReadCertificates(std::string_view application);
    void ReadCertificateFile(int32_t kind, uint16_t fileId);
    void WriteFile(uint16_t fileId, const Blob& data);

    const NetKeyVariant& variant_;
};

bool DetectNetKeyOldToken(ISCardOS& os);
bool DetectNetKeyPKSToken(ISCardOS& os);
bool DetectNetKeyE4Token(ISCardOS& os);
bool DetectNetKey2000Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreateNetKeyOldToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateNetKeyPKSToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateNetKeyE4Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreateNetKey2000Token(ISCardOS& os);

}  // namespace tul
