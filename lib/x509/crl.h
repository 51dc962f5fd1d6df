#pragma once

#include "lib/core/certificate.h"
#include "lib/x509/revoked_cert_entry.h"

namespace tul {

/// A certificate revocation list. A serial number is the contents octets of its INTEGER. A certificate must be an X.509
/// certificate of the list's issuer. The list's own errors are CertificateException.
class ICRL {
public:
    virtual ~ICRL() = default;

    virtual std::unique_ptr<ICRL> Clone() const = 0;
    virtual void Import(const Blob& der) = 0;
    virtual Blob Export() const = 0;

    virtual void SetParam(CertParam id, std::string_view text) = 0;
    virtual void SetParam(CertParam id, int32_t value) = 0;
    virtual void SetParam(CertParam id, const Blob& value) = 0;
    /// The version is the encoded number: 0 for version 1, 1 for version 2.
    virtual int32_t GetParam(CertParam id) const = 0;
    virtual void GetParam(CertParam id, Blob& value) const = 0;

    /// Revokes as of now. What is already listed stays as it is.
    virtual void Revoke(const Blob& serial) = 0;
    virtual void Revoke(const ICertificate& certificate) = 0;
    virtual bool IsRevoked(const Blob& serial) const = 0;
    virtual bool IsRevoked(const ICertificate& certificate) const = 0;
    virtual void RemoveRevokation(const Blob& serial) = 0;
    virtual void RemoveRevokation(const ICertificate& certificate) = 0;

    virtual void Sign(const IKey& privateKey) = 0;
    /// Returns ICertificate::kSignatureValid or throws.
    virtual int32_t Verify(const IKey& publicKey) const = 0;

    virtual Factory<ICRL> GetCreatePointer() const = 0;
};

/// A list with dates, extensions and entry extensions. Extensions behave as those of IX509Certificate.
class IX509CRL : public ICRL {
public:
    virtual void SetThisUpdate(const Date& date) = 0;
    virtual void SetNextUpdate(const Date& date) = 0;
    virtual Date GetThisUpdate() const = 0;
    /// thisUpdate, if the list has no nextUpdate.
    virtual Date GetNextUpdate() const = 0;

    virtual X509Extension GetExtension(const Blob& oid) const = 0;
    virtual X509Extension GetExtension(std::string_view oid) const = 0;
    virtual void SetExtension(const X509Extension& extension) = 0;
    virtual X509Extension GetNextExtension(const X509Extension& previous) const = 0;
    virtual void RemoveExtension(std::string_view oid) = 0;

    /// The first serial number for an empty one, else the one after it; empty at the end.
    virtual Blob GetNextEntry(const Blob& previousSerial) const = 0;
    /// Empty also if there is no such entry.
    virtual X509Extension GetEntryExtension(const Blob& serial, std::string_view oid) const = 0;

    // These throw if there is no such entry.
    virtual void SetEntryRevocationDate(const Blob& serial, const Date& date) = 0;
    virtual Date GetEntryRevocationDate(const Blob& serial) const = 0;
    virtual void SetEntryExtension(const Blob& serial, const X509Extension& extension) = 0;
    virtual X509Extension GetNextEntryExtension(const Blob& serial, const X509Extension& previous) const = 0;
    virtual void RemoveEntryExtension(const Blob& serial, std::string_view oid) = 0;

    /// Adds a prepared entry, unless its serial number is already listed.
    virtual void Revoked2(const RevokedCertEntry& entry) = 0;

    using ICRL::IsRevoked;
    /// These fill `entry` only if they return true.
    virtual bool IsRevoked(const ICertificate& certificate, RevokedCertEntry& entry) const = 0;
    virtual bool IsRevoked(const Blob& serial, RevokedCertEntry& entry) const = 0;
};

struct CRLReg : NameRegistry<ICRL> {};

}  // namespace tul
