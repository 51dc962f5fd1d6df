#pragma once

#include "lib/tokens/fineid/fineid_token.h"
#include "manager/families/pkcs15/jcop.h"

namespace manager {

/// A FINEID card. Its two keys can't be made, renamed or deleted here, and its certificates are replaced in their fixed
/// files.
class FinEidToken : public PKCS15JCOPtzToken {
public:
    static constexpr char kProfileName[] = "FinEidToken";

    /// Throws unless the library token is a tul::FinEIDToken.
    explicit FinEidToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::FinEIDToken* GetProfile() const override { return &GetCardTokenAs<tul::FinEIDToken>(); }

    /// Also the trusted certificates, which come last.
    bool ReadCertificates() override;
    /// Stores it as the trusted root if it is self-signed, else as the trusted authority. If it takes the place of
    /// another, the node is that one's.
    CertificateNode* AddCertificate(const Blob& certificate) override;

protected:
    PKCS15Container* AddContainer(KeyObject key) override;
};

/// It is always named after its key's label, and shows a public key although the card has no object for one.
class FinEidContainer : public PKCS15Container {
public:
    FinEidContainer(FinEidToken& token, KeyObject key);

    bool NeedsSignaturePin() const { return !tul::FinEIDToken::IsGuardedByUserPin(*key_); }

    void ReadKeyObjects(const Blob& written) override;
    bool DeleteCertificate(KeyPair& /*pair*/) override { return true; }
    /// The first certificate of a "signature key" is labelled "signature certificate".
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    tul::FinEIDToken& card_;
};

}  // namespace manager
