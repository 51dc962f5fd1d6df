/*
 * Checks the extension models against OpenSSL: a value from a certificate is decoded by its model
 * and encoded again, and OpenSSL must print both versions alike. The test walks the extensions of
 * one certificate and picks the round trip by the OID in dotted form. Comparing printed lines
 * rather than octets leaves a model free to choose another order or another valid form of the same
 * value.
 */
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/x509/x509_extension.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/attributes.h"
#include "manager/certificates/extensions/authority_information_access.h"
#include "manager/certificates/extensions/certificate_policies.h"
#include "manager/certificates/extensions/distribution_point.h"
#include "manager/certificates/extensions/extended_key_usage.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/extensions/policy_constraints.h"
#include "manager/certificates/extensions/policy_mapping.h"
#include "manager/certificates/extensions/private_key_usage_period.h"
#include "tests/manager/certificates/workbench.h"

using namespace tul;

namespace {

// A failed decode is reported with EXPECT, since the fatal ASSERT macros cannot be used in a
// function that returns a value. The test therefore goes on and compares whatever Encode gives.
template <class Extension>
Blob ReEncoded(const Blob& value) {
    Extension extension;
    extension.Decode(value);
    EXPECT_FALSE(extension.DecodeFailed()) << blob2hex(value);
    return extension.Encode();
}

/// A distribution point list is encoded point by point.
Blob ReEncodedPoints(const Blob& value) {
    BERCoder points = ber::Sequence();
    // Each point is exported with its own tag and length because the model decodes one complete
    // point. The result is parsed again so that it can be appended as an element.
    for (const BERCoder& point : BERCoder::Decode(value))
        points.append(BERCoder::Decode(ReEncoded<zrDistributionPoint>(point.Export())));
    return points.Export();
}

/// What OpenSSL prints of the value, line by line in sorted order: some of our models keep their entries sorted.
std::string PrintedByOpenSsl(std::string_view oid, const Blob& value) {
    // The argument 1 admits only dotted numbers, not names. Creating the extension below copies
    // the OID and the octets, so each pointer here frees an object of its own.
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> type(OBJ_txt2obj(std::string(oid).c_str(), 1),
                                                                         ASN1_OBJECT_free);
    const std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> octets(ASN1_OCTET_STRING_new(),
                                                                                       ASN1_OCTET_STRING_free);
    ASN1_OCTET_STRING_set(octets.get(), value.data(), static_cast<int>(value.size()));
    const std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509_EXTENSION_create_by_OBJ(nullptr, type.get(), 0, octets.get()), X509_EXTENSION_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    // The flag makes OpenSSL dump a type that it has no printer for, instead of failing. For such
    // a type the comparison is one of dumped octets.
    EXPECT_GT(X509V3_EXT_print(output.get(), extension.get(), X509V3_EXT_DUMP_UNKNOWN, 0), 0) << oid;
    char* text = nullptr;
    std::istringstream lines(std::string(text, BIO_get_mem_data(output.get(), &text)));
    std::vector<std::string> sorted;
    for (std::string line; std::getline(lines, line);) sorted.push_back(line);
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (const std::string& line : sorted) joined += line + '\n';
    return joined;
}

TEST(ExtensionEncodings, AreReadByOpenSslAsTheValuesThatItWrote) {
    const test::Workbench bench;
    const std::pair<std::string_view, std::function<Blob(const Blob&)>> reEncoders[] = {
        {extension_oid::PrivateKeyUsagePeriod, ReEncoded<zrPrivateKeyUsagePeriod>},
        {extension_oid::PolicyConstraints, ReEncoded<zrPolicyConstraints>},
        {extension_oid::ExtendedKeyUsage, ReEncoded<zrExtendedKeyUsage>},
        {extension_oid::PolicyMappings, ReEncoded<zrPolicyMapping>},
        {extension_oid::SubjectDirectoryAttributes, ReEncoded<zrAttributes>},
        {extension_oid::CertificatePolicies, ReEncoded<zrCertificatePolicies>},
        {extension_oid::AuthorityInfoAccess, ReEncoded<zrAuthorityInformationAccess>},
        {extension_oid::CrlDistributionPoints, ReEncodedPoints},
        {extension_oid::FreshestCrl, ReEncodedPoints},
    };
    const BERCoder certificate = BERCoder::Decode(bench.CertificateWithEveryExtension());
    // Dates are held in local time, which must not move them.
    const test::ScopedEnvironment zone("TZ", "Europe/Berlin");
    size_t checked = 0;
    // Elements 0 to 6 of the signed part are version, serial number, algorithm, issuer, validity,
    // subject and public key. Element 7 is the tag around the extensions, and its child 0 is the
    // list itself.
    for (const BERCoder& element : certificate[0][7][0]) {
        X509Extension extension;
        extension.SetDER(element.Export());
        const std::string oid = zrCert::OidToText(extension.oid);
        for (const auto& [known, reEncode] : reEncoders) {
            if (known != oid) continue;
            const Blob ours = reEncode(extension.value);
            EXPECT_EQ(PrintedByOpenSsl(oid, ours), PrintedByOpenSsl(oid, extension.value)) << oid;
            ++checked;
        }
    }
    // An extension that the certificate lacks would otherwise be passed over in silence; nine
    // table rows demand nine comparisons.
    EXPECT_EQ(checked, std::size(reEncoders));
}

}  // namespace
