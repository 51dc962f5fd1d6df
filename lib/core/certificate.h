#pragma once

#include "lib/core/exceptions.h"
#include "lib/core/key.h"

namespace tul {

/// The fields of certificates and CRLs. Name text is ISO 8859-1, in the form of AsnUtil::asn_to_dn.
enum class CertParam : int32_t {
    PublicKey = 201,
    InheritedParameters = 203,  ///< Blob, write only: domain parameters for a key that has none of its own
    NullParameters = 611,       ///< int: the key's domain parameters are inherited
    KeyAlgorithm = 831,         ///< text, read only: the key's registry name
    Version = 1300,             ///< int, read only
    Issuer = 1301,              ///< text
    Subject = 1302,             ///< text
    SerialNumber = 1303,        ///< Blob: the INTEGER's contents; or decimal text
    IssuerDER = 1304,
    SubjectDER = 1305,
    IssuerUniqueID = 1306,   ///< Blob: the BIT STRING's contents, empty when absent
    SubjectUniqueID = 1307,  ///< likewise
    NotBefore = 1308,        ///< Blob: DER
    NotAfter = 1309,         ///< Blob: DER
    ThisUpdate = 1310,       ///< Blob: DER
    NextUpdate = 1311,       ///< Blob: DER, empty when absent
    ToBeSigned = 1312,       ///< Blob, read only: DER
};

class ICertificate {
public:
    /// What Verify returns. A bad signature is an exception.
    static constexpr int32_t kSignatureValid = 4;

    virtual ~ICertificate() = default;

    virtual std::unique_ptr<ICertificate> Clone() const = 0;
    virtual void Import(const Blob& der) = 0;
    virtual Blob Export() const = 0;

    virtual void SetParam(CertParam id, std::string_view text) = 0;
    virtual bool SetParam(CertParam id, int32_t value) = 0;
    virtual void SetParam(CertParam id, const Blob& value) = 0;
    virtual int32_t GetParam(CertParam id) const = 0;
    virtual void GetParam(CertParam id, Blob& value) const = 0;

    virtual void SetPublicKey(const IKey& key) = 0;
    /// The subject's key, of the type that its algorithm tells. The name "ECDH" makes an EC key an agreement key.
    virtual std::unique_ptr<IKey> CreatePublicKey(std::string_view keyType) const = 0;
    virtual void Sign(const IKey& privateKey) = 0;
    virtual int32_t Verify(const IKey& publicKey) const = 0;

    virtual Factory<ICertificate> GetCreatePointer() const = 0;

    Blob GetBlobParam(CertParam id) const {
        Blob value;
        GetParam(id, value);
        return value;
    }
    std::string GetTextParam(CertParam id) const { return std::string(AsText(GetBlobParam(id))); }
};

struct CertificateReg : NameRegistry<ICertificate> {
    static std::unique_ptr<ICertificate> CreateCertificate(std::string_view name) {
        return CreateByName(name, "CertificateReg::CreateCertificate", "Certificate not found");
    }
};

/// Owns a certificate and forwards to it. The only type is "X509".
class Certificate {
public:
    explicit Certificate(std::string_view typeName) : object_(CertificateReg::CreateCertificate(typeName)) {}
    Certificate(std::string_view typeName, const Blob& der) : Certificate(typeName) { Import(der); }

    void Import(const Blob& der) { object_->Import(der); }
    Blob Export() const { return object_->Export(); }
    void GetParam(CertParam id, Blob& value) const { object_->GetParam(id, value); }
    Blob GetBlobParam(CertParam id) const { return object_->GetBlobParam(id); }
    std::string GetTextParam(CertParam id) const { return object_->GetTextParam(id); }
    std::unique_ptr<IKey> CreatePublicKey(std::string_view keyType = {}) const {
        return object_->CreatePublicKey(keyType);
    }

    operator ICertificate&() { return *object_; }
    operator const ICertificate&() const { return *object_; }

private:
    std::unique_ptr<ICertificate> object_;
};

/// Whether the bytes are an X.509 certificate, for what lists only certificates.
inline bool IsX509Certificate(const Blob& der) {
    try {
        Certificate("X509").Import(der);
        return true;
    } catch (const Exception&) {
        // Only the bytes are decoded: what does not decode is no certificate, which is all that is asked.
        return false;
    }
}

}  // namespace tul
