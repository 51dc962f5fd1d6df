/*
 * Checks X509Cert and the public key encodings against OpenSSL, through its library and its
 * command line tool. Certificates go both ways: those of OpenSSL are imported, compared field by
 * field and verified, and those signed here are handed to the tool. Other tests edit the decoded
 * tree of a certificate or key to reach forms the tool does not write, such as repeated extensions
 * or missing parameters. A recurring rule is that an unchanged certificate exports the bytes it
 * was read from, while a changed one no longer verifies.
 */
#include "lib/x509/x509_cert.h"

#include <gmock/gmock.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>

#include "lib/core/asn_util.h"
#include "lib/core/x509_registries.h"
#include "lib/x509/key_info.h"
#include "tests/lib/x509/openssl_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kKeyUsage[] = "2.5.29.15";
constexpr char kBasicConstraints[] = "2.5.29.19";

X509Extension Extension(std::string_view oid, std::string_view hexValue, bool critical = false) {
    return {AsnUtil::encode_oid(oid), hex2blob(hexValue), critical};
}

// Starts with an empty extension and ends at an empty oid; the cap of 100 makes a circular walk
// fail instead of hanging.
std::vector<std::string> ExtensionOids(const X509Cert& certificate) {
    std::vector<std::string> oids;
    for (auto next = certificate.GetNextExtension({}); !next.oid.empty() && oids.size() < 100;
         next = certificate.GetNextExtension(next)) {
        oids.push_back(AsnUtil::decode_oid(next.oid));
    }
    return oids;
}

// The key signs its own certificate. Serial number and validity are not set here, since Sign fills
// them in. Signing comes last, because any later change would make the signature invalid. Encoding
// and hash are those the key already has.
X509Cert SelfSigned(const IKey& key) {
    X509Cert certificate;
    certificate.SetParam(CertParam::Issuer, "cn=Kelvarin, c=DE");
    certificate.SetParam(CertParam::Subject, "cn=Kelvarin, c=DE");
    certificate.SetPublicKey(key);
    // A SEQUENCE with the BOOLEAN TRUE, which marks a certificate authority.
    certificate.SetExtension(Extension(kBasicConstraints, "30030101ff", true));
    certificate.Sign(key);
    return certificate;
}

// OpenSSL's i2d functions are called twice: with a null pointer they return the length, and with a
// buffer they write. The second call moves the pointer past what it wrote, hence the separate
// variable.
template <class Object, class Encode>
Blob Der(const Object* object, Encode encode) {
    Blob der(static_cast<size_t>(encode(object, nullptr)));
    uint8_t* out = der.data();
    encode(object, &out);
    return der;
}

using X509CertTest = WithOpenSsl;

TEST_F(X509CertTest, ReadsEveryRootOfCaCertificatesAsOpenSslDoes) {
    size_t verified = 0;
    for (const auto& file : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
        SCOPED_TRACE(file.path().string());
        const std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_file(file.path().c_str(), "r"), BIO_free);
        const std::unique_ptr<X509, decltype(&X509_free)> theirs(
            PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
        ASSERT_TRUE(theirs);
        const Blob der = Der(theirs.get(), i2d_X509);
        const X509Cert ours = Imported(der);

        EXPECT_EQ(ours.Export(), der);
        // OpenSSL returns the number as encoded, where 2 stands for version 3.
        EXPECT_EQ(ours.GetParam(CertParam::Version), X509_get_version(theirs.get()) + 1);
        EXPECT_EQ(ours.GetBlobParam(CertParam::SubjectDER), Der(X509_get_subject_name(theirs.get()), i2d_X509_NAME));
        EXPECT_EQ(ours.GetBlobParam(CertParam::IssuerDER), Der(X509_get_issuer_name(theirs.get()), i2d_X509_NAME));
        // Cuts off the tag and the one length octet, as the library gives the content alone.
        EXPECT_EQ(ours.GetBlobParam(CertParam::SerialNumber),
                  Der(X509_get0_serialNumber(theirs.get()), i2d_ASN1_INTEGER).slice(2));
        EXPECT_EQ(ours.GetBlobParam(CertParam::NotAfter), Der(X509_get0_notAfter(theirs.get()), i2d_ASN1_TIME));
        EXPECT_LT(ours.GetNotBefore(), ours.GetNotAfter());
        EXPECT_THAT(ours.GetTextParam(CertParam::Subject), HasSubstr("="));
        EXPECT_EQ(ExtensionOids(ours).size(), static_cast<size_t>(X509_get_ext_count(theirs.get())));

        const auto key = ours.CreatePublicKey({});
        if (ours.GetTextParam(CertParam::KeyAlgorithm) == "RSA") {
            // Writing the key again must give the same bytes, so nothing was lost when it was
            // read.
            EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*key), Der(X509_get_X509_PUBKEY(theirs.get()), i2d_X509_PUBKEY));
            // Adds 1 for a valid signature. The sum is checked after the loop.
            verified += ours.Verify(*key) == ICertificate::kSignatureValid;
        } else {
            // The key itself could be created above; what is unknown is the signature algorithm.
            EXPECT_EQ(ErrorOf([&] { ours.Verify(*key); }), "unknown or invalid OID");  // ECDSA with SHA-2
        }
    }
    // Without this the test would also pass on a directory that is empty or holds no RSA roots.
    EXPECT_GT(verified, 50u);
}

// One way to sign, in the terms of both sides. The name becomes part of the test name, keyType is
// also the algorithm name expected from the import, and openSslOptions go to the req command.
// Encoding and hash are set on our key to match, and algorithmName is what the tool prints for the
// result.
struct Signer {
    const char* name;
    const char* keyType;
    const char* openSslOptions;
    const char* encoding;
    const char* hash;
    const char* algorithmName;
};

class X509SignatureTest : public WithOpenSsl, public testing::WithParamInterface<Signer> {
protected:
    // DSA keys need a file with domain parameters first. Any type other than DSA and RSA gets the
    // elliptic curve.
    Key NewSigningKey() const {
        const std::string type = GetParam().keyType;
        if (type != "DSA") return NewKey("ca", type == "RSA" ? kRsa : kEc);
        OpenSsl("genpkey -genparam -algorithm DSA -pkeyopt pbits:1024 -pkeyopt qbits:160 -out domain");
        return NewKey("ca", "-paramfile domain");
    }
};

TEST_P(X509SignatureTest, PassesBothWaysAndFailsOnceChanged) {
    // Leaves ca.key in the folder, which NewCertificate needs on the next line.
    Key key = NewSigningKey();
    const Blob theirDer = NewCertificate("ca", GetParam().openSslOptions);
    X509Cert theirs = Imported(theirDer);
    const auto publicKey = theirs.CreatePublicKey({});
    EXPECT_EQ(theirs.GetTextParam(CertParam::KeyAlgorithm), GetParam().keyType);
    EXPECT_EQ(theirs.Verify(*publicKey), ICertificate::kSignatureValid);
    BERCoder unusedBits = BERCoder::Decode(theirDer);
    // The first octet of a BIT STRING counts the unused bits at its end. A signature fills whole
    // octets, so a count of 1 is refused as a format error before the signature is judged.
    Blob bits = unusedBits[2].getValue();
    bits.front() = 1;
    unusedBits[2].setValue(bits);
    EXPECT_EQ(ErrorOf<CertificateException>([&] { Imported(unusedBits.Export()).Verify(*publicKey); }), "wrong format");
    theirs.SetParam(CertParam::Subject, "cn=cb");
    // A signature that does not fit is thrown as an exception; it is not a return value that a
    // caller could overlook.
    EXPECT_EQ(ErrorOf<CertificateException>([&] { theirs.Verify(*publicKey); }), "bad signature");

    key.SetParam(KeyParam::Encoding, GetParam().encoding);
    key.SetParam(KeyParam::Hash, GetParam().hash);
    Write("ours.der", SelfSigned(key).Export());
    // With -out the text goes to ours.crt, so cat has to show it. The file is used again by the
    // verify command below.
    EXPECT_THAT(OpenSsl("x509 -inform DER -in ours.der -out ours.crt -text && cat ours.crt"),
                HasSubstr(std::string("Signature Algorithm: ") + GetParam().algorithmName));
    // OpenSSL does not check the signature of a self-signed trust anchor unless -check_ss_sig asks
    // for it; without the option this would prove little.
    EXPECT_EQ(OpenSsl("verify -check_ss_sig -CAfile ours.crt ours.crt"), "ours.crt: OK\n");
    // The public key comes from OpenSSL's certificate and verifies ours, as both were signed with
    // the same key.
    EXPECT_EQ(Imported(Read("ours.der")).Verify(*publicKey), ICertificate::kSignatureValid);
}

// The instantiation name is left empty, so the tests go by the row's name alone. gtest wants these
// names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    , X509SignatureTest,
    testing::Values(Signer{"RsaSha1", "RSA", "-sha1", "PKCS1V1_5EMSA", "SHA1", "sha1WithRSAEncryption"},
                    Signer{"RsaSha512", "RSA", "-sha512", "PKCS1V1_5EMSA", "SHA512", "sha512WithRSAEncryption"},
                    Signer{"Pss", "RSA", "-sha256 -sigopt rsa_padding_mode:pss", "PKCS1_PSS_EMSA", "SHA256",
                           "rsassaPss"},
                    Signer{"Dsa", "DSA", "-sha1", "EMSA1", "SHA1", "dsaWithSHA1"},
                    Signer{"Ecdsa", "ECDSA", "-sha1", "EMSA1", "SHA1", "ecdsa-with-SHA1"}),
    [](const auto& row) { return row.param.name; });

TEST_F(X509CertTest, KeepsAVersion1CertificateAsItWasSigned) {
    const Key key = NewKey("old");
    OpenSsl(test::Version1Certificate("old.key", "/CN=old", "old.der"));
    const Blob der = Read("old.der");
    // In version 1 the serial number comes first, since the version field is left out. This makes
    // sure the tool wrote such a certificate before the rest relies on it.
    ASSERT_EQ(BERCoder::Decode(der)[0][0].getTag(), tag::Integer);

    X509Cert certificate = Imported(der);
    EXPECT_EQ(certificate.GetParam(CertParam::Version), 1);
    EXPECT_EQ(certificate.GetTextParam(CertParam::Subject), "cn=old");
    EXPECT_EQ(certificate.Export(), der);
    EXPECT_EQ(certificate.Verify(key), ICertificate::kSignatureValid);

    // Once it is no longer a version 1 certificate, it needs the field that says so. A changed certificate is no
    // longer the one that was signed.
    X509Cert extended = Imported(der);
    extended.SetExtension(Extension(kKeyUsage, "03020780"));
    EXPECT_EQ(Imported(extended.Export()).GetParam(CertParam::Version), 3);
    // The version field has appeared in front, under its tag a0.
    EXPECT_EQ(BERCoder::Decode(extended.Export())[0][0].getTag(), tag::ContextConstructed(0));
    EXPECT_EQ(ErrorOf([&] { extended.Verify(key); }), "bad signature");
    X509Cert renamed = Imported(der);
    renamed.SetParam(CertParam::Subject, "cn=new");
    EXPECT_EQ(ErrorOf([&] { renamed.Verify(key); }), "bad signature");
    // After a change the signed part must be the one that Export writes, not the bytes remembered
    // from the import.
    EXPECT_EQ(renamed.GetBlobParam(CertParam::ToBeSigned), BERCoder::Decode(renamed.Export())[0].Export());

    const Blob version3 = NewCertificate("old");
    // Reuses the object that held the version 1 certificate: nothing of it may remain. The new one
    // is made with the same old.key, so the same key verifies it.
    certificate.Import(version3);
    EXPECT_EQ(certificate.Export(), version3);
    EXPECT_EQ(certificate.Verify(key), ICertificate::kSignatureValid);
}

TEST_F(X509CertTest, SignFillsInSerialNumberAndValidity) {
    const X509Cert certificate = SelfSigned(NewKey("ca"));
    Date start = certificate.GetNotBefore();
    Date end = certificate.GetNotAfter();
    // Works on a copy, so start still holds the certificate's own date for the checks below.
    EXPECT_EQ(Date(start).AddYears(2), end);
    // Both ends belong to the validity; one minute beyond either does not.
    EXPECT_TRUE(certificate.IsValid(start) && certificate.IsValid(end) && certificate.IsValid(Date()));
    EXPECT_FALSE(certificate.IsValid(start.SubMinutes(1)) || certificate.IsValid(end.AddMinutes(1)));

    // One random serial number in 256 needs a 00 in front. Sign draws it before it finds that this key has no use.
    const Key unfit("BlockCipher");
    // In 3000 rounds about twelve serial numbers should need the extra 00, enough to meet the case
    // in practically every run.
    for (int i = 0; i < 3000; ++i) {
        X509Cert fresh;
        ASSERT_EQ(ErrorOf([&] { fresh.Sign(unfit); }), "bad pointer");
        const Blob serial = fresh.GetBlobParam(CertParam::SerialNumber);
        // A positive INTEGER in its shortest form: the top bit is clear, and a leading 00 is
        // allowed only before an octet of 80 or more. So 00 8f passes, while 00 7f and 8f fail.
        ASSERT_TRUE(serial.size() <= 16 && serial[0] < 0x80 && (serial[0] != 0 || serial[1] >= 0x80))
            << blob2hex(serial);
    }
}

TEST_F(X509CertTest, RefusesNegativeSerialNumbersBadVersionsAndUnknownIds) {
    X509Cert certificate;
    // The text is decimal: 128 is 80 in hex and needs a 00 in front to stay positive.
    certificate.SetParam(CertParam::SerialNumber, "128");
    EXPECT_EQ(certificate.GetBlobParam(CertParam::SerialNumber), hex2blob("0080"));
    EXPECT_EQ(ErrorOf([&] { certificate.SetParam(CertParam::SerialNumber, "-1"); }), "wrong format");
    EXPECT_EQ(ErrorOf([&] { certificate.SetParam(CertParam::SerialNumber, Blob()); }), "wrong format");
    // As a signed INTEGER the single octet 80 is -128.
    EXPECT_EQ(ErrorOf([&] { certificate.SetParam(CertParam::SerialNumber, hex2blob("80")); }), "wrong format");
    // A needlessly long form is not negative; it is accepted and kept as given.
    certificate.SetParam(CertParam::SerialNumber, hex2blob("000001"));
    EXPECT_EQ(certificate.GetBlobParam(CertParam::SerialNumber), hex2blob("000001"));
    EXPECT_EQ(ErrorOf([&] { certificate.SetParam(CertParam::ThisUpdate, Blob{1}); }), "unknown id");
    // Both are certificates that break off after the serial number. The first has 3 in its version
    // field, one more than the 2 that stands for version 3; the second writes the 2 in two octets,
    // 0002.
    EXPECT_EQ(ErrorOf([&] { certificate.Import(hex2blob("300a3008a003020103020101")); }), "wrong format");
    EXPECT_EQ(ErrorOf([&] { certificate.Import(hex2blob("300b3009a00402020002020101")); }), "wrong size");
}

TEST_F(X509CertTest, OptionalFieldsKeepTheirOrderAndDecideTheVersion) {
    X509Cert certificate;
    // Gives the first tag octets of the optional fields as hex. It skips seven fields, from the
    // version to the public key, so it counts right only while the version field is present, that
    // is, above version 1.
    const auto optionalTags = [&] {
        Blob tags;
        for (const BERCoder& field : BERCoder::Decode(certificate.GetBlobParam(CertParam::ToBeSigned))) {
            tags.push_back(field.getTag().FirstOctet());
        }
        return blob2hex(tags.slice(7));
    };

    certificate.SetExtension(Extension(kBasicConstraints, "3000"));
    certificate.SetExtension(Extension(kKeyUsage, "03020780"));
    // Setting an extension again replaces it and moves it to the end, so keyUsage comes first
    // below.
    certificate.SetExtension(Extension(kBasicConstraints, "30030101ff", true));
    certificate.SetParam(CertParam::SubjectUniqueID, hex2blob("0001"));
    certificate.SetParam(CertParam::IssuerUniqueID, hex2blob("0002"));
    certificate.SetParam(CertParam::SubjectUniqueID, hex2blob("0003"));
    // 81 is the issuer's unique ID, 82 the subject's and a3 the extensions. They stand in this
    // order although the subject's was set first.
    EXPECT_EQ(optionalTags(), "8182a3");
    EXPECT_EQ(certificate.GetParam(CertParam::Version), 3);
    EXPECT_THAT(ExtensionOids(certificate), ElementsAre(kKeyUsage, kBasicConstraints));
    EXPECT_EQ(certificate.GetExtension(kBasicConstraints).GetDER(), hex2blob("300f0603551d130101ff040530030101ff"));
    EXPECT_EQ(certificate.GetBlobParam(CertParam::SubjectUniqueID), hex2blob("0003"));

    certificate.RemoveExtension(kKeyUsage);
    certificate.RemoveExtension(kBasicConstraints);
    // An empty value removes the field. The version falls along with the fields: extensions need
    // 3, a unique ID needs 2, and with none of them it is 1.
    certificate.SetParam(CertParam::IssuerUniqueID, Blob());
    EXPECT_EQ(optionalTags(), "82");
    EXPECT_EQ(certificate.GetParam(CertParam::Version), 2);
    certificate.SetParam(CertParam::SubjectUniqueID, Blob());
    EXPECT_EQ(certificate.GetParam(CertParam::Version), 1);
}

TEST_F(X509CertTest, WalksPastARepeatedExtension) {
    BERCoder tree = BERCoder::Decode(X509Cert().Export());
    // The reference points at the extension list within the tree, so what is appended to it ends
    // up in the export.
    BERCoder& list = tree[0].append(ber::Explicit(3, ber::Sequence()))[0];
    // The entries for 1.2.1 are identical in every byte. A walk that looked up its last extension
    // by content would find the first one again and never reach 1.2.3.
    for (const char* oid : {"1.2.1", "1.2.1", "1.2.2", "1.2.1", "1.2.3"}) {
        list.append(BERCoder::Decode(Extension(oid, "0500").GetDER()));
    }
    EXPECT_THAT(ExtensionOids(Imported(tree.Export())), ElementsAre("1.2.1", "1.2.1", "1.2.2", "1.2.1", "1.2.3"));
}

TEST_F(X509CertTest, AnEcKeyInheritsItsCurveAndCanBeAnAgreementKey) {
    const Key key = NewKey("ec", kEc);
    X509Cert certificate;
    certificate.SetPublicKey(key);
    // The certificate's identifier stands for an EC key in general; the name passed in makes it an
    // agreement key.
    EXPECT_STREQ(KeyReg::GetName(certificate.CreatePublicKey("ECDH")->GetCreatePointer()), "ECDH");
    EXPECT_EQ(certificate.GetParam(CertParam::NullParameters), 0);

    certificate.SetParam(CertParam::NullParameters, 1);
    // The flag outlives a new key. The curve then has to come from the inherited parameters, and
    // with them the key is the same as before.
    certificate.SetPublicKey(key);
    EXPECT_EQ(certificate.GetParam(CertParam::NullParameters), 1);
    certificate.SetParam(CertParam::InheritedParameters, key.GetBlobParam(KeyParam::CurveParameters));
    EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*certificate.CreatePublicKey({})), X509KeyReg::GetX509KeyInfo(key));
}

TEST_F(X509CertTest, ADsaKeyWithoutParametersTakesTheInheritedOnes) {
    OpenSsl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out domain.pem");
    NewKeyFile("dsa", "-paramfile domain.pem");
    OpenSsl("pkey -in dsa.key -pubout -outform DER -out public.der");
    BERCoder tree = BERCoder::Decode(NewCertificate("dsa"));
    // Field 6 of the signed part is the public key, counted with the version field at 0, and its
    // first component is the algorithm with the parameters. The reference edits the tree in place.
    BERCoder& algorithm = tree[0][6][0];
    const Blob domain = algorithm[1].Export();

    algorithm[1] = ber::Null();
    EXPECT_EQ(Imported(tree.Export()).GetParam(CertParam::NullParameters), 0) << "NULL is no inheritance for DSA";

    // Now the parameters are absent altogether, which is what counts as inheritance. The domain
    // saved above stands in for those of the issuer.
    algorithm.eraseComponent(1);
    X509Cert certificate = Imported(tree.Export());
    EXPECT_EQ(certificate.GetParam(CertParam::NullParameters), 1);
    certificate.SetParam(CertParam::InheritedParameters, domain);
    EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*certificate.CreatePublicKey({})), Read("public.der"));
}

TEST_F(X509CertTest, ADhKeyPassesBothWaysAndGainsItsCofactor) {
    OpenSsl("genpkey -algorithm DHX -pkeyopt group:dh_1024_160 -out dh.key");
    OpenSsl("pkey -in dh.key -pubout -outform DER -out dh.der");
    Write("ours.der", X509KeyReg::GetX509KeyInfo(*X509KeyReg::CreateX509Key(Read("dh.der"))));
    EXPECT_THAT(OpenSsl("pkey -pubin -inform DER -in ours.der -pubcheck -noout"), HasSubstr("Key is valid"));

    BERCoder ours = BERCoder::Decode(Read("ours.der"));
    // Our encoding has a fourth domain parameter, the cofactor, that OpenSSL's lacks. Without it
    // both are the same bytes.
    ours[0][1].eraseComponent(3);
    EXPECT_EQ(ours.Export(), Read("dh.der"));
}

TEST_F(X509CertTest, ReadsAKeyUnderEachOfItsIdentifiersAndWritesItUnderTheFirst) {
    OpenSsl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out domain.pem");
    NewKeyFile("dsa", "-paramfile domain.pem");
    OpenSsl("pkey -in dsa.key -pubout -outform DER -out dsa.der");
    const Blob dsa = Read("dsa.der");
    for (const char* oid : {"1.3.14.3.2.12", "1.3.14.3.2.20"}) {
        BERCoder other = BERCoder::Decode(dsa);
        // The key data stays as it was; only the identifier is exchanged for another one of DSA.
        other[0][0] = ber::Oid(oid);
        const auto key = X509KeyReg::CreateX509Key(other.Export());
        EXPECT_STREQ(KeyReg::GetName(key->GetCreatePointer()), "DSA") << oid;
        EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*key), dsa) << oid;
    }

    // Without parameters a DSA key keeps the domain it has.
    BERCoder bare = BERCoder::Decode(dsa);
    bare[0].eraseComponent(1);
    const auto key = X509KeyReg::CreateX509Key(dsa);
    // Sets the public value on a key that already has a domain, which must survive.
    x509::DSASetKeyInfo(bare.Export(), *key);
    EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*key), dsa);

    // NULL or absent curve parameters leave an EC key on its curve.
    NewKeyFile("ec", kEc);
    OpenSsl("pkey -in ec.key -pubout -outform DER -out ec.der");
    const Blob ec = Read("ec.der");
    const auto ecKey = X509KeyReg::CreateX509Key(ec);
    // Taken before the changes, so the comparison at the end shows that neither call altered the
    // key.
    const Blob written = X509KeyReg::GetX509KeyInfo(*ecKey);
    BERCoder unnamed = BERCoder::Decode(ec);
    unnamed[0][1] = ber::Null();
    x509::ECSetKeyInfo(unnamed.Export(), *ecKey);
    unnamed[0].eraseComponent(1);
    x509::ECSetKeyInfo(unnamed.Export(), *ecKey);
    EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*ecKey), written);
}

TEST_F(X509CertTest, ReadsADhDomainWithValidationParametersInThePlaceOfTheCofactor) {
    OpenSsl("genpkey -algorithm DHX -pkeyopt group:dh_1024_160 -out dh.key");
    OpenSsl("pkey -in dh.key -pubout -outform DER -out dh.der");
    // Reduced to the three required domain parameters, the key serves as the reference for the one
    // with an addition.
    BERCoder plain = BERCoder::Decode(Read("dh.der"));
    while (plain[0][1].getSize() > 3) plain[0][1].eraseComponent(3);
    const Blob written = X509KeyReg::GetX509KeyInfo(*X509KeyReg::CreateX509Key(plain.Export()));

    BERCoder validated = plain;
    // The cofactor is optional, so the validation parameters can directly follow the third number.
    // They are a SEQUENCE where the cofactor would be an INTEGER, so the tag has to tell them
    // apart.
    validated[0][1].append(ber::Sequence(ber::BitString(hex2blob("01")), BERCoder(tag::Integer, hex2blob("05"))));
    EXPECT_EQ(X509KeyReg::GetX509KeyInfo(*X509KeyReg::CreateX509Key(validated.Export())), written)
        << "validationParms in the place of the cofactor";
}

TEST_F(X509CertTest, NoDamagedCopyCrashesOrVerifiesWithAnotherBody) {
    const Key key = NewKey("ca");
    const Blob der = NewCertificate("ca");
    const Blob body = Imported(der).GetBlobParam(CertParam::ToBeSigned);
    ForEachDamagedCopy(der, [&](const Blob& damaged) {
        const X509Cert certificate = Imported(damaged);
        // Each call is wrapped on its own, so an exception in one does not keep the others from
        // seeing the damaged certificate.
        ErrorOf([&] { certificate.GetTextParam(CertParam::Issuer); });
        ErrorOf([&] { certificate.IsValid(Date()); });
        ErrorOf([&] { certificate.CreatePublicKey({}); });
        ErrorOf([&] { ExtensionOids(certificate); });
        // Not wrapped: when it throws, the rest is skipped and ForEachDamagedCopy catches the
        // exception. The next line is reached only if the signature was accepted, and then the
        // signed part must be the original one.
        certificate.Verify(key);
        EXPECT_EQ(certificate.GetBlobParam(CertParam::ToBeSigned), body);
    });
}

TEST(X509ExtensionTest, ReadsOnlyWellFormedExtensions) {
    struct Row {
        const char* der;
        const char* error;
        const char* written;  // what GetDER gives back after a good read
    };
    // The rows with a bad size have one or four components. The others fail on a missing value, an
    // empty flag, a SET as the outer element, an identifier of the wrong type, and a NULL in place
    // of the value.
    const Row rows[] = {
        {"300b06022a0301010004020500", "no error", "300806022a0304020500"},        // FALSE is written as no flag
        {"300b06022a0301010204020500", "no error", "300b06022a030101ff04020500"},  // any octet but 00 is TRUE
        {"300806022a0304000500", "no error", "300606022a030400"},                  // a third component is not read
        {"300406022a03", "bad size", ""},
        {"300a06022a03040005000500", "bad size", ""},
        {"300706022a030101ff", "wrong format", ""},
        {"300806022a0301000400", "wrong format", ""},
        {"310606022a030400", "wrong format", ""},
        {"300604022a030400", "wrong format", ""},
        {"300606022a030500", "wrong format", ""},
        {"300906022a030101ff0500", "wrong format", ""},
    };
    for (const Row& row : rows) {
        X509Extension extension;
        // A value left from before must not show up in what a successful read writes.
        extension.value = hex2blob("aa");
        try {
            extension.SetDER(hex2blob(row.der));
            // Reached only if nothing was thrown, so a row that expects an error fails here.
            EXPECT_STREQ(row.error, "no error") << row.der;
            EXPECT_EQ(blob2hex(extension.GetDER()), row.written) << row.der;
        } catch (const CertificateException& error) {
            EXPECT_STREQ(error.what(), row.error) << row.der;
            EXPECT_STREQ(error.where(), "X509Extension::SetDER") << row.der;
        }
    }

    // Fields are set as the parse goes on: a bad value leaves the new identifier and flag beside the old value.
    X509Extension extension;
    extension.value = hex2blob("aa");
    EXPECT_THROW(extension.SetDER(hex2blob("300906022a030101ff0500")), CertificateException);
    EXPECT_EQ(extension.oid, hex2blob("2a03"));
    EXPECT_TRUE(extension.critical);
    EXPECT_EQ(extension.value, hex2blob("aa"));
}

}  // namespace
}  // namespace tul
