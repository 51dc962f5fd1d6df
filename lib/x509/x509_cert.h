#pragma once

#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/date.h"
#include "lib/x509/x509_extension.h"

namespace tul {

/// A certificate with a validity and extensions. Where there is no extension, the empty extension is returned.
class IX509Certificate : public ICertificate {
public:
    virtual void SetNotBefore(const Date& date) = 0;
    virtual void SetNotAfter(const Date& date) = 0;
    virtual Date GetNotBefore() const = 0;
    virtual Date GetNotAfter() const = 0;
    /// Both bounds count as valid.
    virtual bool IsValid(const Date& date) const = 0;

    /// By the OID's contents octets, or by its dotted text.
    virtual X509Extension GetExtension(const Blob& oid) const = 0;
    virtual X509Extension GetExtension(std::string_view oid) const = 0;
    /// Replaces the extension with that OID, or adds it in the byte order of the OIDs.
    virtual void SetExtension(const X509Extension& extension) = 0;
    /// The first for the empty extension. Passing each result back visits every extension once.
    virtual X509Extension GetNextExtension(const X509Extension& previous) const = 0;
    virtual void RemoveExtension(std::string_view oid) = 0;
};

/// An X.509 certificate. To build one, set issuer, subject and public key, and any other field, then Sign and Export.
/// The version follows from the fields. Its own errors are CertificateException.
class X509Cert final : public IX509Certificate {
public:
    X509Cert();

    std::unique_ptr<ICertificate> Clone() const override;
    void Import(const Blob& der) override;
    Blob Export() const override;

    void SetParam(CertParam id, std::string_view text) override;
    bool SetParam(CertParam id, int32_t value) override;
    void SetParam(CertParam id, const Blob& value) override;
    int32_t GetParam(CertParam id) const override;
    void GetParam(CertParam id, Blob& value) const override;

    void SetPublicKey(const IKey& key) override;
    std::unique_ptr<IKey> CreatePublicKey(std::string_view keyType) const override;
    /// A missing serial number becomes a random one, and a missing validity two years from now.
    void Sign(const IKey& privateKey) override;
    int32_t Verify(const IKey& publicKey) const override;
    Factory<ICertificate> GetCreatePointer() const override;

    void SetNotBefore(const Date& date) override;
    void SetNotAfter(const Date& date) override;
    Date GetNotBefore() const override;
    Date GetNotAfter() const override;
    bool IsValid(const Date& date) const override;

    X509Extension GetExtension(const Blob& oid) const override;
    X509Extension GetExtension(std::string_view oid) const override;
    void SetExtension(const X509Extension& extension) override;
    X509Extension GetNextExtension(const X509Extension& previous) const override;
    void RemoveExtension(std::string_view oid) override;

private:
    BERCoder& Body();
    const BERCoder& Body() const;
    /// The bytes that the signature covers.
    Blob GetTBS() const;
    /// Whether the certificate is written without the version field, as it was imported.
    bool WritesWithoutVersion() const;

    int32_t GetVersion() const;
    void UpdateVersion();
    const Blob& GetSerialNumber() const;
    void SetSerialNumber(const Blob& serial);
    Blob GetSignature() const;
    std::string_view GetKeyAlgorithm() const;
    bool InheritsParameters() const;

    /// The place of one of the fields that may follow the public key.
    std::optional<size_t> FindOptionalField(uint8_t fieldTag) const;
    Blob GetUniqueID(uint8_t fieldTag) const;
    void SetUniqueID(uint8_t fieldTag, const Blob& value);
    const BERCoder& Extensions() const;

    /// It always has a version field, so that the other fields have fixed places.
    BERCoder tree_;
    /// Whether Import inserted the version field, which the certificate as written and signed does not have.
    bool versionInserted_ = false;
    bool nullParameters_ = false;
    Blob inheritedParameters_;
};

std::unique_ptr<ICertificate> CreateX509Cert();

}  // namespace tul
