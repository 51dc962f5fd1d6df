#pragma once

#include <memory>
#include <string>

#include "lib/cards/pin/token_pin.h"
#include "lib/core/key.h"

namespace tul {

enum class TokenState : int32_t { Unusable = 0, NoKeys = 1, HasKeys = 2 };

/// The bits of IToken::GetSupportedKeyTypes.
namespace key_type {
inline constexpr int32_t RSA = 0x01;
inline constexpr int32_t EC = 0x08;
inline constexpr int32_t Secret = 0x80;
}  // namespace key_type

/// What a key on a card may do, as bits of KeyParam::Usage.
namespace key_usage {
inline constexpr int32_t Sign = 0x01;
inline constexpr int32_t Decrypt = 0x02;
inline constexpr int32_t Agree = 0x04;
}  // namespace key_usage

/// The values of KeyParam::Kind.
enum class KeyKind : int32_t { Private = 0, PrivateEC = 3, PrivateECDH = 4, Secret = 16 };

struct CertificateEntry {
    /// Most families give the key_usage bits of the certificate's key, or Sign and Decrypt for all.
    int32_t kind = key_usage::Sign | key_usage::Decrypt;
    Blob value;  ///< DER
};

/// One application on a card, with its keys, certificates and PINs. Even a count may have to read the card.
class IToken {
public:
    virtual ~IToken() = default;

    virtual TokenState GetTokenState() = 0;
    virtual int32_t GetSupportedKeyTypes() = 0;
    virtual std::string GetProfileName() = 0;
    virtual Blob GetSerialNumber() = 0;
    /// Data about the card holder, on cards that have any.
    virtual Blob GetTokenData() = 0;
    virtual Blob GetRandom(size_t size) = 0;
    /// Hands the data to the applet, on cards that run one.
    virtual void ResetAppletState(const Blob& data) = 0;

    // A bad index is an OutOfRangeException. Keys and PINs stay the token's, and are valid until their list changes.
    virtual size_t GetTokenKeyCount() = 0;
    virtual IKey& GetTokenKey(size_t index) = 0;
    virtual size_t GetCertificateCount() = 0;
    virtual CertificateEntry GetCertificate(size_t index) = 0;
    virtual size_t GetPINCount() = 0;
    virtual ITokenPIN& GetPIN(size_t index) = 0;

    /// A copy of the key that has this certificate, or null.
    virtual std::unique_ptr<IKey> GetKeyByCertificate(const Blob& certificate) = 0;
    /// A key of this token that is not on the card yet; null for a kind that it does not have.
    virtual std::unique_ptr<IKey> NewKey(KeyKind kind) = 0;
    /// Stores a software key and returns the token's key for it.
    virtual std::unique_ptr<IKey> WriteKey(const IKey& key) = 0;
    /// `key` is the key that the certificate belongs to, or null.
    virtual void WriteCertificate(const Blob& certificate, const IKey* key) = 0;

    /// Makes the card forget every verified PIN.
    virtual void ResetSecurityState() = 0;

    // Values and failures are those of ITokenPIN.
    virtual void VerifyUserPin(const Blob& pin) = 0;
    virtual void ChangeUserPin(const Blob& oldPin, const Blob& newPin) = 0;
    virtual void UnlockUserPin(const Blob& soPin, const Blob& newPin) = 0;
    virtual void VerifySOPin(const Blob& pin) = 0;
    virtual void ChangeSOPin(const Blob& oldPin, const Blob& newPin) = 0;

    // The tries left; -1 if the card does not tell.
    virtual int32_t GetUserPinRetries() = 0;
    virtual int32_t GetSOPinRetries() = 0;
};

}  // namespace tul
