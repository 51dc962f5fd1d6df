/*
 * Wraps the library's X.509 certificate for building, reading and display. The building methods
 * pass their values on to the interface that X509() returns, and the simple getters read from it.
 * The texts for algorithms take another way: they export the certificate, decode the DER again and
 * look up the OID found there. Names go through UncutNameText, on which the comparison in
 * IsSelfSigned depends.
 */
#include "manager/certificates/certificate.h"

#include "lib/core/conversions.h"
#include "lib/core/x509_registries.h"
#include "lib/math/integer.h"
#include "lib/x509/x509_cert.h"
#include "manager/certificates/distinguished_name.h"
#include "manager/certificates/extensions/extension.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/output_file.h"

using namespace tul;

namespace {

Blob SignatureAlgorithmOf(const BERCoder& certificate) {
    // Element 1 of a certificate is its signature algorithm, whose first element is the OID.
    return certificate[1][0].getValue();
}

Blob KeyAlgorithmOf(const BERCoder& certificate) {
    const BERCoder& body = certificate[0];
    // The version is optional and absent from a version 1 certificate, which moves the public key
    // info from place 6 to place 5.
    const bool hasVersion = body[0].getTag() == tag::ContextConstructed(0);
    const BERCoder& publicKeyInfo = body[hasVersion ? 6 : 5];
    return publicKeyInfo[0][0].getValue();
}

size_t KeyBits(const IKey& key, std::string_view type) {
    if (type != "ECDSA") return key.GetParam(KeyParam::ModulusSize);
    // The curve parameters are a SEQUENCE of version, field, curve, base point and order, so the
    // order has index 4.
    constexpr size_t kOrder = 4;
    const size_t octets = BERCoder::Decode(key.GetBlobParam(KeyParam::CurveParameters))[kOrder].getValue().size();
    // Counting in pairs drops the sign octet.
    return octets / 2 * 16;
}

}  // namespace

zrCert::zrCert() : Certificate("X509") {}

// The delegated constructor has already set up an empty certificate, so Import can run twice. A
// failure of the second import reaches the caller.
zrCert::zrCert(const Blob& data) : zrCert() {
    try {
        Import(data);
    } catch (const Exception&) {
        // Not DER: a file may hold its certificate in Base64.
        Import(DecodeBase64(data));
    }
}

// A dynamic_cast to a reference throws std::bad_cast if the interface is missing, so callers have
// no null to test for.
IX509Certificate& zrCert::X509() {
    return dynamic_cast<IX509Certificate&>(static_cast<ICertificate&>(*this));
}

const IX509Certificate& zrCert::X509() const {
    return dynamic_cast<const IX509Certificate&>(static_cast<const ICertificate&>(*this));
}

void zrCert::LoadFromFile(std::string_view path) {
    Import(BlobLoadFromFile(path));
}

void zrCert::BlobSaveToFile(std::string_view path, ByteView data) {
    if (!WriteBlobFile(path, data)) throw Exception("File save error", "zrCert::BlobSaveToFile");
}

Blob zrCert::BlobLoadFromFile(std::string_view path) {
    Blob content;
    if (!file2blob(path, content)) throw Exception("File open error", "zrCert::BlobLoadFromFile");
    return content;
}

void zrCert::SetIssuer(std::string_view name) {
    X509().SetParam(CertParam::Issuer, name);
}

void zrCert::SetSubject(std::string_view name) {
    X509().SetParam(CertParam::Subject, name);
}

void zrCert::SetNotBefore(const Date& date) {
    X509().SetNotBefore(date);
}

void zrCert::SetNotAfter(const Date& date) {
    X509().SetNotAfter(date);
}

void zrCert::SetPublicKey(const IKey& key) {
    X509().SetPublicKey(key);
}

void zrCert::AddX509Extension(const X509Extension& extension) {
    X509().SetExtension(extension);
}

void zrCert::AddExtension(const zrVirtualExt& extension, std::optional<bool> critical) {
    // An empty extension yields no value here, and the certificate stays as it was.
    if (const auto encoded = extension.ToX509Extension(critical)) AddX509Extension(*encoded);
}

void zrCert::AddSubjectAltName(const zrGeneralNames& names) {
    AddX509Extension(names.ToSubjectAltName());
}

void zrCert::Sign(const IKey& key) {
    X509().Sign(key);
}

int32_t zrCert::GetVersion() const {
    return X509().GetParam(CertParam::Version);
}

std::string zrCert::GetSerialNumberText(int base) const {
    const Blob serial = GetBlobParam(CertParam::SerialNumber);
    // The leading zero octet keeps the number from being read as negative: FF alone would be -1,
    // but 00 FF is 255.
    return base == 10 ? Integer::FromTwosComplement(Blob{0x00} + serial).StringRepresentation() : blob2hex(serial);
}

// IsSelfSigned compares this text with that of the subject. If values were cut at a zero
// character, two different names could look equal.
std::string zrCert::GetIssuerText() const {
    return UncutNameText(GetBlobParam(CertParam::IssuerDER));
}

std::string zrCert::GetSubjectText() const {
    return UncutNameText(GetBlobParam(CertParam::SubjectDER));
}

Date zrCert::GetNotBefore() const {
    return X509().GetNotBefore();
}

Date zrCert::GetNotAfter() const {
    return X509().GetNotAfter();
}

std::string zrCert::GetSignatureAlgorithmText() const {
    const Blob oid = SignatureAlgorithmOf(BERCoder::Decode(Export()));
    // The lookup gives null for an OID that it doesn't pair with RSA, and then the dotted OID is
    // shown.
    const char* hash = X509SignHashReg::GetHashAlg(oid, "RSA");
    return hash ? std::string(hash) + "(RSA)" : OidToText(oid);
}

std::string zrCert::GetPublicKeyText() const {
    // It lives outside the first try block, so that a type found before the key size fails can
    // still serve as the fallback below.
    std::string type;
    try {
        const std::unique_ptr<IKey> key = CreatePublicKey();
        type = KeyReg::GetName(key->GetCreatePointer());
        // The size is rounded up to whole octets: a modulus of 1023 bits is shown as 1024.
        return type + '(' + std::to_string((KeyBits(*key, type) + 7) / 8 * 8) + ')';
    } catch (const Exception&) {
        // The certificate still tells the algorithm.
    }
    try {
        const Blob oid = KeyAlgorithmOf(BERCoder::Decode(Export()));
        // The registry's name for the OID goes first, then the type of the key object, and the
        // dotted OID comes last.
        if (const char* name = X509SignHashReg::GetSignAlg(oid)) return name;
        return type.empty() ? OidToText(oid) : type;
    } catch (const Exception&) {
        // Nothing names the algorithm: the row shows a blank.
        return " ";
    }
}

Blob zrCert::GetPublicKeyBlob() const {
    return CreatePublicKey()->Export(KeyExportType::Public);
}
