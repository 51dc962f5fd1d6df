/*
 * Makes the content and the file name extension for an exported certificate: plain DER, Base64 or
 * a PKCS #7 wrapper.
 */
#include "manager/certificates/export_formats.h"

#include "lib/core/ber_coder.h"
#include "manager/certificates/certificate.h"

using namespace tul;

namespace {

constexpr auto kPkcs7Data = "1.2.840.113549.1.7.1";
constexpr auto kPkcs7SignedData = "1.2.840.113549.1.7.2";

Blob CertificatesOnlySignedData(const Blob& certificate) {
    const BERCoder digestAlgorithms = ber::Set();
    // Only the content type is given, since there is no signed content; the sets of digest
    // algorithms and signers are likewise empty.
    const BERCoder contentInfo = ber::Sequence(ber::Oid(kPkcs7Data));
    // The context tag takes the place of the SET tag, so the certificate lies directly inside it.
    // The outer content below is tagged explicitly and keeps its own SEQUENCE.
    const BERCoder certificates = ber::Constructed(tag::ContextConstructed(0), BERCoder::Decode(certificate));
    const BERCoder signerInfos = ber::Set();
    const BERCoder signedData =
        ber::Sequence(ber::Integer(1), digestAlgorithms, contentInfo, certificates, signerInfos);
    return ber::Sequence(ber::Oid(kPkcs7SignedData), ber::Explicit(0, signedData)).Export();
}

}  // namespace

std::string_view ExtensionOf(ExportFormat format) {
    return format == ExportFormat::Pkcs7 ? ".p7b" : ".cer";
}

Blob EncodeForExport(const Blob& certificate, ExportFormat format) {
    if (format == ExportFormat::Pkcs7) return CertificatesOnlySignedData(certificate);
    // DER needs no work: the input is returned as it came.
    return format == ExportFormat::Base64 ? zrCert::EncodeBase64(certificate) : certificate;
}
