/*
 * Checks how certificates are taken from PKCS#7 bundles and how private keys are imported, with
 * input made by the openssl tool. Valid files are read first; then BERCoder edits single elements
 * of the decoded tree, which is exported again to see how the damage is reported. Expected errors
 * are compared by their text.
 */
#include <gmock/gmock.h>

#include "lib/core/private_key_info.h"
#include "lib/x509/pkcs7.h"
#include "tests/lib/x509/openssl_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::ElementsAre;

using Pkcs7Test = WithOpenSsl;
using KeyImportTest = WithOpenSsl;

TEST_F(Pkcs7Test, GivesTheCertificatesThatAreWhole) {
    NewKeyFile("a");
    NewKeyFile("b");
    const Blob a = NewCertificate("a");
    const Blob b = NewCertificate("b");
    OpenSsl("crl2pkcs7 -nocrl -certfile a.crt -certfile b.crt -outform DER -out both.p7b");
    EXPECT_EQ(ImportPKCS7(Read("both.p7b")), a);
    EXPECT_THAT(ImportPKCS7Files(Read("both.p7b")), ElementsAre(a, b));

    BERCoder bundle = BERCoder::Decode(Read("both.p7b"));
    // The path leads through the content, the SignedData and its certificate list to the first
    // certificate, whose signed part becomes a mere INTEGER. The list reader leaves that
    // certificate out and still gives b, while ImportPKCS7 throws instead of moving on to b.
    bundle[1][0][3][0][0] = ber::Integer(1);
    EXPECT_THAT(ImportPKCS7Files(bundle.Export()), ElementsAre(b));
    EXPECT_THROW(ImportPKCS7(bundle.Export()), ASN1Exception);

    BERCoder unversioned = BERCoder::Decode(Read("both.p7b"));
    unversioned[1][0][0] = ber::Null();
    EXPECT_EQ(ErrorOf([&] { ImportPKCS7Files(unversioned.Export()); }), "bad PKCS#7 code");

    bundle[1][0].eraseComponent(3);
    EXPECT_EQ(ErrorOf([&] { ImportPKCS7Files(bundle.Export()); }), "bad PKCS#7 code");
    EXPECT_EQ(ErrorOf([&] { ImportPKCS7(a); }), "bad PKCS#7 code");
    ForEachDamagedCopy(Read("both.p7b"), ImportPKCS7Files);
}

TEST_F(KeyImportTest, TakesPkcs8AndTheKeysOwnExport) {
    const Blob pkcs8 = NewKeyFile("rsa");
    // 010001 is 65537, the public exponent of the RSA key.
    EXPECT_EQ(ExtractPkcs8KeyElement(pkcs8), hex2blob("010001"));
    // A tag without a length gives an empty result, not an exception.
    EXPECT_TRUE(ExtractPkcs8KeyElement(Blob{0x30}).empty());

    Key key;
    key.Import(pkcs8);
    // Starts as a DSA key to show that the import replaces the algorithm along with the values.
    Key copy("DSA");
    copy.Import(key.Export());
    EXPECT_EQ(copy.GetBlobParam(KeyParam::Modulus), key.GetBlobParam(KeyParam::Modulus));
}

TEST_F(KeyImportTest, NamesTheAlgorithmOfAPkcs8Key) {
    OpenSsl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.pem");
    const std::pair<Blob, const char*> cases[] = {
        {NewKeyFile("rsa"), "RSA"},
        {NewKeyFile("dsa", "-paramfile dsa.pem"), "DSA"},
        {NewKeyFile("ec", kEc), "ECDSA"},
        {NewKeyFile("dh", "-algorithm DH -pkeyopt group:ffdhe2048"), "DH"},
        {NewKeyFile("dhx", "-algorithm DHX -pkeyopt group:dh_1024_160"), "not implemented"},
    };
    for (const auto& [pkcs8, name] : cases) {
        std::string found;
        const std::string error = ErrorOf([&] { found = PrivateKeyAlgorithm(pkcs8); });
        // The second column holds either the algorithm name or the error text, whichever the call
        // is to give.
        EXPECT_EQ(found.empty() ? error : found, name);
    }
}

TEST_F(KeyImportTest, HoldsNoKeyAfterAFailure) {
    BERCoder version1 = BERCoder::Decode(NewKeyFile("rsa"));
    version1[0] = ber::Integer(1);
    // The EC key here names its curve, unlike those made with kEc, which spell the parameters out.
    // The last two rows are a SEQUENCE of two INTEGERs and one with the IA5String X, which is no
    // known algorithm.
    const std::pair<Blob, const char*> cases[] = {
        {NewKeyFile("edwards", "-algorithm ED25519"), "not implemented"},
        {version1.Export(), "wrong format"},
        {NewKeyFile("named", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"), "wrong format"},
        {hex2blob("3006020100020100"), "wrong format"},
        {hex2blob("3003160158"), "Algorithm not found"},
    };
    for (const auto& row : cases) {
        Key key("RSA");
        EXPECT_EQ(ErrorOf([&] { key.Import(row.first); }), row.second);
        // The RSA key that was there before the import must be gone too, so a failed import cannot
        // be mistaken for the old key.
        EXPECT_EQ(key.get(), nullptr);
    }
}

}  // namespace
}  // namespace tul
