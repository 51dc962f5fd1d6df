/*
 * Turns an applicant's details into a signed request file or a self-signed certificate. Both take
 * their alternative names from AlternativeNamesOf, set all fields and sign last, because the
 * signature covers what was set before.
 */
#include "manager/certificates/requests/generation.h"

#include "lib/core/asn_util.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/requests/certificate_request.h"

namespace tulGUI {
namespace {

constexpr auto kAlternativeNameType = "1.3.6.1.4.1.6522.1.1";

// Without an email and an otherName the result is empty, and the callers then leave the extension
// out.
zrGeneralNames AlternativeNamesOf(const Applicant& applicant) {
    zrGeneralNames names;
    if (!applicant.email.empty()) names.AddRfc822Name(applicant.email);
    if (applicant.alternativeName) names.AddOtherName(kAlternativeNameType, *applicant.alternativeName);
    return names;
}

}  // namespace

void WriteRequest(const Applicant& applicant, const tul::IKey& key, std::string_view path, bool base64) {
    const zrGeneralNames names = AlternativeNamesOf(applicant);
    zrCertRequest request;
    // The request keeps its subject as DER, so the text is encoded here; the certificate below
    // takes the text itself.
    request.subject = tul::AsnUtil::dn_to_asn(applicant.subject);
    if (!names.IsEmpty()) request.SetSubjectAltName(names);
    request.AddExtension(applicant.keyUsage, /*critical=*/!names.IsEmpty());
    request.SetPublicKey(key);
    request.SaveToFile(path, key, base64);
}

tul::Blob MakeSelfSignedCertificate(const Applicant& applicant, const tul::IKey& key, const tul::Date& notBefore,
                                    const tul::Date& notAfter) {
    const zrGeneralNames names = AlternativeNamesOf(applicant);
    zrCert certificate;
    // Issuer and subject are the same, as the certificate is signed with its own key.
    certificate.SetIssuer(applicant.subject);
    certificate.SetSubject(applicant.subject);
    certificate.SetNotBefore(notBefore);
    certificate.SetNotAfter(notAfter);
    if (!names.IsEmpty()) certificate.AddSubjectAltName(names);
    certificate.AddExtension(applicant.keyUsage);
    certificate.SetPublicKey(key);
    certificate.Sign(key);
    return certificate.Export();
}

}  // namespace tulGUI
