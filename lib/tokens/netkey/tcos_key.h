#pragma once

#include "lib/cards/token/token_key.h"

namespace tul {

/// A key of a TCOS 2 card application. The application's pure signing key signs a DigestInfo in the security
/// environment that the selection sets; every other key signs by deciphering the whole encoded block after an MSE of
/// its own.
class TcosKey : public TokenKey {
public:
    using TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    void ManageSecurityEnvironment(int32_t usage) override;
    Blob GetKeyReference() const override { return {static_cast<uint8_t>(keyNumber_)}; }

    const Blob& GetApplication() const { return application_; }

protected:
    /// `keyClass` names the family's key in its errors.
    TcosKey(SCardToken& token, int32_t usage, uint8_t reference, Blob application, std::string_view keyClass);
    TcosKey(const TcosKey& other) = default;

private:
    bool IsPureSigningKey() const { return usage_ == key_usage::Sign; }
    Blob SignByDeciphering(IEMSAAlg& encoder);

    Blob application_;
    std::string_view keyClass_;
};

/// The serial number of EF 2F02 in the master file (netkey::kCardDataFile), selected by its path: a tag, a length, and
/// that many bytes, of which only those that the file holds are taken. Nothing behind them is read.
Blob ReadTcosSerialNumber(ISCardOS& os);

/// The certificate that a file holds, as DER or as SEQUENCE {OID, certificate}: the exact bytes of its one element,
/// without what follows it. Empty unless they are an X.509 certificate.
Blob CertificateOfFile(const Blob& content);

}  // namespace tul
