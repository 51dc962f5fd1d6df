/*
 * Imports one certificate and one revocation list from the fuzz seeds and compares what the
 * library reads with fixed bytes. ReadFile loads a seed, and the test checks its exact size before
 * Import, so an absent or changed file ends the test there. ExtensionOids walks the extensions of
 * either kind of object. Both tests finish by exporting the object and expecting the very bytes
 * that went in, which shows that reading rewrites nothing.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/date.h"
#include "lib/x509/x509_cert.h"
#include "lib/x509/x509_crl.h"
#include "tests/support/locations.h"

// The certificate files of the repository, read without any other library: what is expected was read from them once
// with OpenSSL's asn1parse and is kept here as data, so these tests run where no such tool is at hand.

namespace tul {
namespace {

using testing::ElementsAre;

// Gives an empty Blob for a file that cannot be opened. The check is an EXPECT because gtest's
// ASSERT macros do not compile in a function that returns a value; the size check in the caller
// then ends the test.
Blob ReadFile(const std::string& relative) {
    std::ifstream in(test::SourcePath(relative), std::ios::binary);
    EXPECT_TRUE(in) << relative;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Blob(bytes.begin(), bytes.end());
}

template <class Object>
std::vector<std::string> ExtensionOids(const Object& object) {
    std::vector<std::string> oids;
    // An empty extension asks for the first one, and an empty oid marks the end. The cap of 100
    // turns a walk that goes in circles into a failed comparison instead of an endless loop.
    for (auto next = object.GetNextExtension({}); !next.oid.empty() && oids.size() < 100;
         next = object.GetNextExtension(next)) {
        oids.push_back(AsnUtil::decode_oid(next.oid));
    }
    return oids;
}

TEST(CertificateFilesTest, ReadsTheCertificateWithEveryExtension) {
    const Blob der = ReadFile("fuzz/seeds/certificates/every_extension.cer");
    ASSERT_EQ(der.size(), 1241u);
    X509Cert certificate;
    certificate.Import(der);

    EXPECT_EQ(certificate.GetParam(CertParam::Version), 3);
    // Content octets without tag and length. The 00 keeps 8f, whose top bit is set, from reading
    // as a negative number.
    EXPECT_EQ(certificate.GetBlobParam(CertParam::SerialNumber), hex2blob("008f01"));
    // C=DE, O=Müller, Meier und Söhne (UTF-8), CN=Every Extension; issuer and subject are the same.
    const Blob name = hex2blob(
        "304b310b300906035504061302444531223020060355040a0c194dc3bc6c6c65722c204d6569657220756e642053c3b6686e653118"
        "301606035504030c0f457665727920457874656e73696f6e");
    EXPECT_EQ(certificate.GetBlobParam(CertParam::IssuerDER), name);
    EXPECT_EQ(certificate.GetBlobParam(CertParam::SubjectDER), name);
    // Dates come back with tag and length: 17 0d announces a UTCTime of 13 characters, here
    // 261226181258Z.
    EXPECT_EQ(certificate.GetBlobParam(CertParam::NotBefore), hex2blob("170d3236313232363138313235385a"));
    EXPECT_EQ(certificate.GetBlobParam(CertParam::NotAfter), hex2blob("170d3237303132353138313235385a"));
    EXPECT_EQ(certificate.GetNotAfter().Export(), hex2blob("170d3237303132353138313235385a"));
    // The outer SEQUENCE header takes 4 bytes, the inner one 4 more and its content 1147, so the
    // signed part is bytes 4 to 1154 of the file.
    EXPECT_EQ(certificate.GetBlobParam(CertParam::ToBeSigned), Blob(der.begin() + 4, der.begin() + 4 + 4 + 1147));

    EXPECT_THAT(ExtensionOids(certificate),
                ElementsAre("2.5.29.19", "2.5.29.15", "2.5.29.14", "2.5.29.35", "2.5.29.17", "2.5.29.18", "2.5.29.37",
                            "1.3.6.1.5.5.7.1.1", "2.5.29.31", "2.5.29.46", "2.5.29.32", "2.5.29.33", "2.5.29.36",
                            "2.5.29.30", "2.5.29.16", "2.5.29.9", "1.2.3.4"));
    const X509Extension basicConstraints = certificate.GetExtension(std::string_view("2.5.29.19"));
    EXPECT_TRUE(basicConstraints.critical);
    EXPECT_EQ(basicConstraints.value, hex2blob("30060101ff020103"));
    const X509Extension keyUsage = certificate.GetExtension(std::string_view("2.5.29.15"));
    EXPECT_TRUE(keyUsage.critical);
    // One unused bit, then 86, binary 10000110: bits 0, 5 and 6 are set, which are
    // digitalSignature, keyCertSign and cRLSign.
    EXPECT_EQ(keyUsage.value, hex2blob("03020186"));
    EXPECT_FALSE(certificate.GetExtension(std::string_view("2.5.29.14")).critical);
    // An absent extension is reported by an empty oid, not by an exception.
    EXPECT_TRUE(certificate.GetExtension(std::string_view("2.5.29.99")).oid.empty());

    EXPECT_EQ(certificate.Export(), der);
}

TEST(CertificateFilesTest, ReadsTheRevocationListWithTwoEntries) {
    const Blob der = ReadFile("fuzz/seeds/certificates/two_entries.crl");
    ASSERT_EQ(der.size(), 225u);
    X509CRL list;
    list.Import(der);

    EXPECT_EQ(list.GetParam(CertParam::Version), 1);  // the field as written: version 2
    Blob issuer;
    list.GetParam(CertParam::IssuerDER, issuer);
    EXPECT_EQ(issuer, hex2blob("300f310d300b06035504030c0453656564"));  // CN=Seed
    EXPECT_EQ(list.GetThisUpdate().Export(), hex2blob("170d3236313232363138313235385a"));
    EXPECT_EQ(list.GetNextUpdate().Export(), hex2blob("170d3237303132353138313235385a"));
    EXPECT_THAT(ExtensionOids(list), ElementsAre("2.5.29.20"));
    EXPECT_EQ(list.GetExtension(std::string_view("2.5.29.20")).value, hex2blob("020101"));

    std::vector<Blob> serials;
    // The serial number of one entry leads to the next, and an empty one ends the walk; the cap of
    // 10 guards against a circle.
    for (Blob serial = list.GetNextEntry({}); !serial.empty() && serials.size() < 10;
         serial = list.GetNextEntry(serial)) {
        serials.push_back(serial);
    }
    EXPECT_THAT(serials, ElementsAre(Blob{0x01}, Blob{0x03}));
    EXPECT_TRUE(list.IsRevoked(Blob{0x03}));
    EXPECT_FALSE(list.IsRevoked(Blob{0x02}));
    EXPECT_EQ(list.GetEntryRevocationDate(Blob{0x01}).Export(), hex2blob("170d3235303130313030303030305a"));
    EXPECT_EQ(list.GetEntryRevocationDate(Blob{0x03}).Export(), hex2blob("170d3235303130313030303030305a"));
    // Reason code: key compromise.
    EXPECT_EQ(list.GetEntryExtension(Blob{0x01}, "2.5.29.21").value, hex2blob("0a0101"));
    EXPECT_TRUE(list.GetEntryExtension(Blob{0x03}, "2.5.29.21").oid.empty());
    EXPECT_EQ(list.Export(), der);
}

}  // namespace
}  // namespace tul
