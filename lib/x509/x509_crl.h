#pragma once

#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/x509/crl.h"

namespace tul {

/// An X.509 CRL of version 1 or 2. It becomes version 2 when it gets an extension, and version 1 when it loses its
/// last.
class X509CRL final : public IX509CRL {
public:
    X509CRL();

    std::unique_ptr<ICRL> Clone() const override;
    /// Also takes a list wrapped as SEQUENCE { OID, list }.
    void Import(const Blob& der) override;
    Blob Export() const override;

    void SetParam(CertParam id, std::string_view text) override;
    void SetParam(CertParam id, int32_t value) override;
    void SetParam(CertParam id, const Blob& value) override;
    int32_t GetParam(CertParam id) const override;
    void GetParam(CertParam id, Blob& value) const override;

    void Revoke(const Blob& serial) override;
    void Revoke(const ICertificate& certificate) override;
    void Revoked2(const RevokedCertEntry& entry) override;
    bool IsRevoked(const Blob& serial) const override;
    bool IsRevoked(const ICertificate& certificate) const override;
    bool IsRevoked(const Blob& serial, RevokedCertEntry& entry) const override;
    bool IsRevoked(const ICertificate& certificate, RevokedCertEntry& entry) const override;
    void RemoveRevokation(const Blob& serial) override;
    void RemoveRevokation(const ICertificate& certificate) override;

    /// A missing thisUpdate becomes now.
    void Sign(const IKey& privateKey) override;
    int32_t Verify(const IKey& publicKey) const override;
    Factory<ICRL> GetCreatePointer() const override;

    void SetThisUpdate(const Date& date) override;
    void SetNextUpdate(const Date& date) override;
    Date GetThisUpdate() const override;
    Date GetNextUpdate() const override;

    X509Extension GetExtension(const Blob& oid) const override;
    X509Extension GetExtension(std::string_view oid) const override;
    void SetExtension(const X509Extension& extension) override;
    X509Extension GetNextExtension(const X509Extension& previous) const override;
    void RemoveExtension(std::string_view oid) override;

    Blob GetNextEntry(const Blob& previousSerial) const override;
    void SetEntryRevocationDate(const Blob& serial, const Date& date) override;
    Date GetEntryRevocationDate(const Blob& serial) const override;
    X509Extension GetEntryExtension(const Blob& serial, std::string_view oid) const override;
    void SetEntryExtension(const Blob& serial, const X509Extension& extension) override;
    X509Extension GetNextEntryExtension(const Blob& serial, const X509Extension& previous) const override;
    void RemoveEntryExtension(const Blob& serial, std::string_view oid) override;

private:
    /// The fields of the body, in their order after the optional version.
    enum class Field : size_t { Signature, Issuer, ThisUpdate, NextUpdate };

    BERCoder& Body();
    const BERCoder& Body() const;
    bool HasVersion() const;
    size_t Place(Field field) const;
    bool HasNextUpdate() const;
    /// Where the entries are, or would be.
    size_t EntriesPlace() const;
    bool HasEntries() const;
    bool HasExtensions() const;
    const BERCoder& Entries() const;
    const BERCoder& Extensions() const;
    const BERCoder& Entry(const Blob& serial, const char* where) const;
    BERCoder& Entry(const Blob& serial, const char* where);

    int32_t GetVersion() const;
    void UpdateVersion();
    Blob GetSignature() const;
    void SetNextUpdateDER(const Blob& time);
    /// The serial number of a certificate of this list's issuer.
    Blob SerialNumberOf(const ICertificate& certificate, const char* otherIssuer, const char* where) const;
    /// False if the serial number is already listed.
    bool AddEntry(BERCoder entry);
    void RemoveEntry(const Blob& serial);

    BERCoder tree_;
};

std::unique_ptr<ICRL> CreateX509CRL();

}  // namespace tul
