/*
 * Takes the certificate set out of a SignedData structure and gives its members back as DER.
 * CertificateSet checks the tags on the way down and throws at the first wrong one. The two import
 * functions share it and differ in how they treat a certificate that cannot be read: one throws,
 * the other leaves it out.
 */
#include "lib/x509/pkcs7.h"

#include "lib/core/asn_util.h"
#include "lib/core/certificate.h"

namespace tul {
namespace {

constexpr char kSignedDataOid[] = "1.2.840.113549.1.7.2";

const BERCoder& Expect(const BERCoder& element, uint8_t expected) {
    if (element.getTag() != expected) throw Exception("bad PKCS#7 code", "Import PKCS#7");
    return element;
}

BERCoder CertificateSet(const Blob& bundle) {
    const BERCoder contentInfo = BERCoder::Decode(bundle);
    const Blob& type = Expect(Expect(contentInfo, tag::Sequence)[0], tag::Oid).getValue();
    if (type != AsnUtil::encode_oid(kSignedDataOid)) throw Exception("bad PKCS#7 code", "Import PKCS#7");

    const BERCoder& signedData = Expect(Expect(contentInfo[1], tag::ContextConstructed(0))[0], tag::Sequence);
    Expect(signedData[0], tag::Integer);
    // The certificates are optional and come fourth, after version, digest algorithms and content;
    // without them another field stands here, and its tag is refused. The set is returned by value
    // because contentInfo ends with this call.
    return Expect(signedData[3], tag::ContextConstructed(0));
}

bool IsReadableCertificate(const Blob& der) {
    try {
        const Certificate certificate("X509", der);
        // The values are not needed, only the exception if a name cannot be read.
        certificate.GetBlobParam(CertParam::Subject);
        certificate.GetBlobParam(CertParam::Issuer);
        return true;
    } catch (const Exception&) {
        // Only the bytes are decoded: what does not decode is not a readable certificate, which is all that is asked.
        return false;
    }
}

}  // namespace

Blob ImportPKCS7(const Blob& bundle) {
    Blob der = CertificateSet(bundle)[0].Export();
    // Imported only for the error it may throw; the result is the exported bytes.
    Certificate("X509").Import(der);
    return der;
}

std::vector<Blob> ImportPKCS7Files(const Blob& bundle) {
    std::vector<Blob> certificates;
    for (const BERCoder& element : CertificateSet(bundle)) {
        Blob der = element.Export();
        if (IsReadableCertificate(der)) certificates.push_back(std::move(der));
    }
    return certificates;
}

}  // namespace tul
