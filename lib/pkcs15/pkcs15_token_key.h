#pragma once

#include "lib/cards/token/token_key.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/key_name.h"

namespace tul {

class PKCS15Token;

/// The key of an object in the PrKDF. Most families replace ManageSecurityEnvironment and ReadPublicKey.
class PKCS15TokenKey : public TokenKey, public PKCS15KeyName {
public:
    PKCS15TokenKey(PKCS15Token& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;

    using TokenKey::GetParam;
    /// KeySize is what the directory says, and needs no card.
    int32_t GetParam(KeyParam id) const override;
    /// The iD.
    Blob GetKeyReference() const override { return GetKeyID(); }

    /// Read on first use; empty if that fails.
    Blob GetCertificate() const override;
    const Blob& GetCertificatePath() const { return certificatePath_; }
    /// The certificate is read anew.
    void SetCertificatePath(const Blob& path);
    /// The card's or, if that can't be read, the certificate's.
    IKey* GetPublicKey() const override;

    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    /// Runs in a transaction. Null, and any exception, leave it to the certificate. The default reads the file of the
    /// public key's object, or else the token's record of the key.
    virtual std::unique_ptr<IKey> ReadPublicKey() const;
    /// Runs in a transaction; any exception leaves the certificate empty. The default reads the certificate's file in
    /// the application.
    virtual Blob ReadCertificate() const;

    /// Sends MANAGE SECURITY ENVIRONMENT SET, whose data are `before` the key reference, the reference, and `after` it.
    /// A refusal throws `what` with the card's status.
    void SetSecurityEnvironment(std::string_view header, std::string_view before, std::string_view after,
                                std::string_view where, std::string_view what = "MSE failure (Mode SET)") const;

    /// The RSA key of a SEQUENCE { INTEGER n, INTEGER e } that the card has given; null if it is empty.
    static std::unique_ptr<IKey> DecodePublicKey(const Blob& sequence);

    PKCS15Token& GetToken() const;
    uint8_t GetReferenceByte() const { return static_cast<uint8_t>(keyNumber_); }

    Blob keyPath_;

private:
    int32_t keyLength_;
    Blob certificatePath_;
    mutable Blob certificate_;
};

}  // namespace tul
