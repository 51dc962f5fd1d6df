#pragma once

#include "lib/cards/token/ec_token_key.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_key.h"

namespace tul {

/// The export type that gives a Micardo EC key's public values as those of an agreement key, whatever the key does.
inline constexpr auto kAgreementPublicExport = static_cast<KeyExportType>(819);

/// A key of a Micardo EC card: the signature key signs with ECDSA on the card, and the agreement key does ECDH on the
/// card and derives the secret from the card's shared value in software, with the derivator of KeyParam::Derivator.
class MicardoECKey : public ECTokenKey<TokenKey> {
public:
    /// `usage` is key_usage::Sign or key_usage::Agree.
    MicardoECKey(SCardToken& token, int32_t usage, int32_t reference);
    /// The copy has no secret.
    MicardoECKey(const MicardoECKey& other);
    ~MicardoECKey() override = default;

    std::unique_ptr<IKey> Clone() const override;
    /// Secret: the agreement key's last derived secret. Public: the certificate's point as an ECDH key.
    Blob Export(KeyExportType type) const override;

    using ECTokenKey::GetParam;
    /// Kind is PrivateEC for the signature key and PrivateECDH for the agreement key; "bad key usage." for another.
    int32_t GetParam(KeyParam id) const override;
    /// The peer is an exported ECDH key of the same curve.
    void Derive(const Blob& peer, const Blob& sharedInfo) override;

    /// The signature key's certificate is that of usage 1, the agreement key's that of usage 8.
    Blob GetCertificate() const override;
    /// The agreement key's is an ECDH key, with this key's derivator.
    IKey* GetPublicKey() const override;
    /// The bits of the curve's order and 8 more, as the card reports it.
    int32_t GetKeySize() const override;
    using ECTokenKey::SignData;
    /// DER SEQUENCE { r, s } of the hash, which the card takes shifted up to the length of the field prime.
    Blob SignData(const Blob& hash) override;

private:
    Blob secret_;
};

/// The read-only Micardo EC 2.0 card: one user PIN, a signature key and an agreement key, and their certificates and a
/// CA certificate in fixed files of the master file.
class MicardoECToken : public SCardToken {
public:
    explicit MicardoECToken(ISCardOS& os);

    /// Whether the signature key's certificate file is there.
    TokenState GetTokenState() override;
    int32_t GetSupportedKeyTypes() override { return key_type::EC; }
    std::string GetProfileName() override { return "Micardo EC"; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// Reads the three files on first use.
    size_t GetCertificateCount() override;
};

bool DetectMicardoECToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateMicardoECToken(ISCardOS& os);

}  // namespace tul
