/*
 * Checks the field list that zrCert produces against two references: what OpenSSL reads from the
 * same certificate, and outlines written out in the tests. A test loads or generates a certificate
 * and, where it needs a special or damaged one, decodes it into a BERCoder tree, replaces nodes by
 * position and exports it without signing again. GetFieldList then yields the fields, and Outline
 * flattens their rows to one string: level, space and text, with '|' between rows. Fields are
 * found by name through a map, or by position where names repeat or order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <tuple>

#include "lib/core/asn_util.h"
#include "lib/core/ber_coder.h"
#include "lib/core/text.h"
#include "lib/x509/x509_extension.h"
#include "manager/certificates/certificate.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/support/command.h"
#include "tests/support/errors.h"

using namespace tul;
using test::Outline;
using testing::ElementsAre;

namespace {

// Six fields come before the extensions, from the version to the end of validity, and five after
// them, from the public key algorithm to Base64: 6 + 5 = 11. A certificate with 3 extensions
// therefore lists 14 fields.
constexpr size_t kFieldsWithoutExtensions = 11;
// Counted from zero, so this is the place right after "Valid not after". A new fixed field ahead
// of the extensions changes both constants.
constexpr size_t kFirstExtension = 6;

using OpenSslCertificate = std::unique_ptr<X509, decltype(&X509_free)>;

// d2i_X509 moves the pointer it is given past the bytes it has read, hence the local copy.
// Unreadable input gives a null pointer, which ExpectAgreementWithOpenSsl checks for.
OpenSslCertificate ReadWithOpenSsl(const Blob& der) {
    const uint8_t* bytes = der.data();
    return {d2i_X509(nullptr, &bytes, static_cast<int>(der.size())), X509_free};
}

std::string DigestOf(const X509* certificate, const EVP_MD* hash) {
    // The hash decides the size, 20 octets for SHA-1 and 16 for MD5. X509_digest fills the buffer
    // without being told its size, so the two must use the same hash.
    Blob digest(EVP_MD_get_size(hash));
    X509_digest(certificate, hash, digest.data(), nullptr);
    return blob2hex(digest);
}

std::string TextOf(const ASN1_TIME* time) {
    std::tm fields{};
    ASN1_TIME_to_tm(time, &fields);
    char text[32];
    // strftime returns the count of characters without the closing zero, which becomes the length
    // of the string. The format gives 19 characters, as in 01.01.2024 12:00:00, so 32 are enough.
    return {text, std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &fields)};
}

/// Each value must be there, the most specific first, with '?' for the characters beyond ISO 8859-1.
void ExpectName(const std::string& shown, const X509_NAME* name) {
    // Each search starts where the preceding value was found, so a value that stands only further
    // ahead in the text fails. This is what checks the order.
    size_t position = 0;
    // OpenSSL numbers the entries as they are encoded, usually from the country down to the common
    // name, so the loop runs from the last entry to the first.
    for (int i = X509_NAME_entry_count(name); i-- > 0;) {
        uint8_t* utf8 = nullptr;
        // OpenSSL allocates the UTF-8 buffer, whatever the string type of the entry. The text has
        // to be converted into `value` before the buffer is freed.
        const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
        std::u16string value;
        Utf8ToWide(AsText({utf8, static_cast<size_t>(size)}), value);
        OPENSSL_free(utf8);
        std::replace_if(
            value.begin(), value.end(), [](char16_t unit) { return unit > 0xFF; }, u'?');
        position = shown.find(WideToUtf8(value), position);
        // A failed ASSERT leaves only this function; the caller goes on with its remaining checks.
        ASSERT_NE(position, shown.npos) << WideToUtf8(value) << " in " << shown;
    }
}

class FieldList : public testing::Test {
protected:
    // Of several fields with one name the last one wins, so repeated extensions need the list
    // itself. Looking up an absent name with [] creates an empty field, which makes a missing
    // field fail as a plain mismatch.
    static std::map<std::string, zrCertField> ByName(const Blob& certificate) {
        std::map<std::string, zrCertField> fields;
        for (const zrCertField& field : zrCert(certificate).GetFieldList()) fields[field.name] = field;
        return fields;
    }

    /// `given` is the certificate in any form that zrCert reads.
    static void ExpectAgreementWithOpenSsl(const Blob& given, const X509* expected) {
        // Has to come first, since the calls below use the pointer.
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(zrCert(given).GetFieldList().size(), kFieldsWithoutExtensions + X509_get_ext_count(expected));
        auto fields = ByName(given);
        // OpenSSL returns the encoded version, which counts from zero: 2 stands for version 3.
        EXPECT_EQ(fields["Version"].value, std::to_string(X509_get_version(expected) + 1));
        ExpectName(fields["Issuer"].value, X509_get_issuer_name(expected));
        ExpectName(fields["Subject"].value, X509_get_subject_name(expected));
        EXPECT_EQ(fields["Valid not before"].value, TextOf(X509_get0_notBefore(expected)));
        EXPECT_EQ(fields["Valid not after"].value, TextOf(X509_get0_notAfter(expected)));
        EXPECT_EQ(Outline(fields["Fingerprint(SHA1)"].rows), "0 " + DigestOf(expected, EVP_sha1()));
        EXPECT_EQ(Outline(fields["Fingerprint(MD5)"].rows), "0 " + DigestOf(expected, EVP_md5()));

        const EVP_PKEY* key = X509_get0_pubkey(expected);
        // Rounds up to whole octets: 1020 bits give (1020 + 7) / 8 = 128 octets, thus 1024, while
        // 256 stays 256.
        const std::string bits = std::to_string((EVP_PKEY_get_bits(key) + 7) / 8 * 8);
        // Any key other than RSA is expected as ECDSA with its size, so this helper suits only
        // certificates with RSA or EC keys.
        EXPECT_EQ(fields["Public Key Algorithm"].value, (EVP_PKEY_is_a(key, "RSA") ? "RSA(" : "ECDSA(") + bits + ")");
    }

    /// The certificate with these extensions in place of its own.
    static Blob With(const Blob& certificate, const std::vector<X509Extension>& extensions) {
        // In the signed part, child 7 is the wrapper around the extensions and its child 0 is
        // their list. That position holds only if the version element is present and no unique
        // identifiers precede the extensions. The old signature stays, so the result is good for
        // parsing, not for verification.
        BERCoder tree = BERCoder::Decode(certificate);
        BERCoder& list = tree[0][7][0] = ber::Sequence();
        for (const X509Extension& extension : extensions) list.append(BERCoder::Decode(extension.GetDER()));
        return tree.Export();
    }

    test::Workbench bench_;
};

TEST_F(FieldList, AgreesWithOpenSslOnEveryPublicAuthority) {
    size_t count = 0;
    for (const auto& file : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
        SCOPED_TRACE(file.path());
        // zrCert gets the PEM text as it stands in the file, while OpenSSL reads the same file on
        // its own below.
        const Blob pem = zrCert::BlobLoadFromFile(file.path().string());
        const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_file(file.path().c_str(), "r"), BIO_free);
        const OpenSslCertificate expected(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr), X509_free);
        ExpectAgreementWithOpenSsl(pem, expected.get());
        ++count;
    }
    // Without this, an empty directory would pass with nothing compared.
    EXPECT_GT(count, 50u);
}

TEST_F(FieldList, ShowsEveryKnownExtension) {
    const Blob der = bench_.CertificateWithEveryExtension();
    ExpectAgreementWithOpenSsl(der, ReadWithOpenSsl(der).get());

    // The names are lookup keys and must match the field names to the character, including a
    // closing space as in "Subject Key Identifier ". The serial number row shows the encoded
    // octets, so it keeps the leading 00 that marks 8f01 as positive.
    const std::pair<const char*, const char*> expected[] = {
        {"Serial Number", "0 008f01"},
        {"Subject", "0 cn=Every Extension\n o=\"Müller, Meier und Söhne\"\n c=DE"},
        {"Basic Contraints", "0 CA Certificate|1 Count of following CA Certificates 3"},
        {"Key Usage", "0 Digital Signature|0 Certificate Signature|0 Signing of CRL"},
        {"Subject Key Identifier ", "0 Subject Key Identifier |1 01020aff"},
        {"Authority Key Identifier ",
         "0 Key Identifier|1 01020aff|0 Authority Certificate Issuer|1 Directory Name|2 c=DE, o=Müller, Meier und "
         "Söhne, cn=Every Extension|0 Serial Number|1 008f01"},
        {"Subject Alternate Name",
         "0 Other Name|1 1.2.3.5|2 a0040c026869|0 RFC822 Name|1 a@example.org|0 DNS Name|1 example.org|0 Directory "
         "Name|1 o=Org, cn=Me|0 URI|1 https://example.org/|0 IP Address|1 192.168.0.1|0 Registered ID|1 "
         "1.2.3.4"},
        {"Issuer Alternate Name", "0 IP Address|1 20010db8000000000000000000000001"},
        {"Extended Key Usage", "0 1.3.6.1.5.5.7.3.2|1 Client Authentication|0 1.2.3.4|1 "},
        {"Access to Point Information ",
         "0 CA Issuers|1 Location|1 URI|2 http://ca.example.org|0 Method of Access|0 Online Status Protocol of the "
         "Certificate|1 Location|1 URI|2 http://ocsp.example.org|0 Location|1 2a0306|1 DNS Name|2 other.example.org"},
        {"CRL Distribution Points",
         "1 Full Name|2 URI|3 http://crl.example.org|0 Reason Code|1 60|2 Key compromised|2 CA compromised|1 CRL "
         "Issuer|2 DNS Name|3 issuer.example.org|1 Name relative to CRL Issuer|2     cn=CRL1"},
        {"Freshest CRL(Delta CRL DP)", "1 Full Name|2 URI|3 http://delta.example.org"},
        {"Certificate Policies",
         "0 Certificate Policy|1 1.3.6.1.4.1.99|2 Policy qualifiers|3 CPS URI|4 http://cps.example.org|3 User Notice|5 "
         "Explicit Text|6 Hello|5 Organization|6 Org|7 Notice Numbers|8 01|0 Certificate Policy|1 2.5.29.32.0"},
        {"Policy Mappings",
         "0 Issuer Domain Policy|1 1.2.3.4|0 Subject Domain Policy|1 1.2.3.5|0 -----------------------"},
        {"Policy Constraints", "0 Require explicit Policy|1 0|0 Inhibit Policy Mapping|1 300"},
        {"Name Constraints",
         "0 Permitted Subtrees|1 DNS Name|2 .example.org|0 Excluded Subtrees|1 RFC822 Name|2 .example.com"},
        {"Private Key Usage Period", "0 Not before|1 01.01.2024 12:00:00|0 Not after|1 01.07.2025 12:00:00"},
        {"Subject Directory Attributes", "0 OID|1 2.5.4.9|0 Value|1 3103130141"},
        {"1.2.3.4", "0 0402abcd"},
        {"Signature Algorithm", "0 1.2.840.10045.4.3.2"},
    };
    auto fields = ByName(der);
    for (const auto& [name, rows] : expected) EXPECT_EQ(Outline(fields[name].rows), rows) << name;
    // The mask in hexadecimal: digital signature 80, certificate signature 04 and signing of CRL
    // 02 add up to 86.
    EXPECT_EQ(fields["Key Usage"].value, "86");
    EXPECT_EQ(fields["Key Usage"].kind, zrFieldKind::CriticalExtension);
    EXPECT_EQ(fields["1.2.3.4"].kind, zrFieldKind::Extension);
    EXPECT_EQ(zrCert(der).GetSerialNumberText(10), "36609");

    BERCoder tree = BERCoder::Decode(der);
    // The number counts as unsigned even without a leading zero octet: 8f01 is 0x8f * 256 + 1 =
    // 36609, not a negative value. Base 16 keeps the leading octet of 00ff, base 10 drops it.
    for (const auto& [serial, hexadecimal, decimal] :
         {std::tuple{"8f01", "8f01", "36609"}, {"7f", "7f", "127"}, {"00ff", "00ff", "255"}}) {
        tree[0][1].setValue(hex2blob(serial));
        const zrCert certificate(tree.Export());
        EXPECT_EQ(certificate.GetSerialNumberText(16), hexadecimal);
        EXPECT_EQ(certificate.GetSerialNumberText(10), decimal);
    }
}

TEST_F(FieldList, UsesTheSignedBytesOfAVersion1Certificate) {
    const Key key = bench_.NewKey("RSA");
    // The certificate must be made with the key held in `key`, because the last check compares
    // their moduli.
    bench_.OpenSsl(test::Version1Certificate("key.der", "/CN=Old", "v1.cer"));
    const Blob der = bench_.Bytes("v1.cer");
    ExpectAgreementWithOpenSsl(der, ReadWithOpenSsl(der).get());

    zrCert certificate;
    bench_.OpenSsl("x509 -inform DER -in v1.cer -out v1.pem");
    // LoadFromFile refuses PEM, unlike the constructor, which takes it in other tests. The same
    // object can load the DER file after the exception.
    EXPECT_THROW(certificate.LoadFromFile(bench_.Path("v1.pem")), Exception);
    certificate.LoadFromFile(bench_.Path("v1.cer"));
    std::vector<std::string> names;
    for (const zrCertField& field : certificate.GetFieldList()) names.push_back(field.name);
    // Fixes the complete order for a certificate without extensions; both constants at the top
    // follow from it.
    EXPECT_THAT(names, ElementsAre("Version", "Serial Number", "Issuer", "Subject", "Valid not before",
                                   "Valid not after", "Public Key Algorithm", "Signature Algorithm",
                                   "Fingerprint(SHA1)", "Fingerprint(MD5)", "Base64"));
    EXPECT_EQ(Outline(certificate.GetFieldList().back().rows), "0 " + bench_.OpenSsl("base64 -A -in v1.cer"));
    EXPECT_EQ(certificate.GetSignatureAlgorithmText(), "SHA256(RSA)");
    EXPECT_TRUE(certificate.IsSelfSigned());
    // A version 1 certificate leaves out the version element, so the issuer is child 2 here and
    // child 3 in a version 3 certificate.
    constexpr size_t kIssuer = 2;
    BERCoder tree = BERCoder::Decode(der);
    // The issuer becomes cn=old beside the subject CN=Old. The changed certificate must not count
    // as self-signed, even though a comparison that ignores case would take the names as equal.
    tree[0][kIssuer] = BERCoder::Decode(AsnUtil::dn_to_asn("cn=old"));
    EXPECT_FALSE(zrCert(tree.Export()).IsSelfSigned());

    Key subjectKey("RSA");
    // The import proves that the blob is in a form that Key accepts, and the equal modulus that it
    // holds the right key.
    subjectKey.Import(certificate.GetPublicKeyBlob());
    EXPECT_EQ(subjectKey.GetBlobParam(KeyParam::Modulus), key.GetBlobParam(KeyParam::Modulus));
}

TEST_F(FieldList, NamesAKeyThatTheLibraryCannotRead) {
    // An Ed25519 key is shown by its object identifier and one on a brainpool curve without its
    // size. ExpectAgreementWithOpenSsl would expect a size for both, so the texts are compared
    // directly.
    const std::pair<const char*, const char*> keys[] = {
        {"ED25519", "1.3.101.112"},
        {"EC -pkeyopt ec_paramgen_curve:brainpoolP256r1", "ECDSA"},
        {"RSA -pkeyopt rsa_keygen_bits:1020", "RSA(1024)"}};  // It can, but not in whole octets.
    for (const auto& [algorithm, text] : keys) {
        bench_.OpenSsl(std::string("genpkey -algorithm ") + algorithm + " -out key.pem");
        // The command contains a pipe: the request goes straight into the second openssl call,
        // which signs it with its own key. The files are overwritten in each round.
        bench_.OpenSsl("req -new -key key.pem -subj /CN=A | openssl x509 -req -key key.pem -out v1.pem");
        EXPECT_EQ(zrCert(bench_.Bytes("v1.pem")).GetPublicKeyText(), text) << algorithm;
    }
}

TEST_F(FieldList, ShowsTheUsageMaskAsTheValueOfKeyUsage) {
    // The octet after tag and length counts the unused bits. In 030205a0 it is 5, and a0 sets bits
    // 0 and 2. The second octet of bits lands above the first in the mask, so 0080 becomes 8000. A
    // count of 8 is invalid, which leaves the value 0 and the raw bytes as the only row.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"030205a0", "A0", "0 Digital Signature|0 Key Encipherment"},
        {"03020106", "6", "0 Certificate Signature|0 Signing of CRL"},
        // Bits after decipherOnly are neither shown nor counted.
        {"0304000080ff", "8000", "0 Decipher Only"},
        {"030208ff", "0", "0 030208ff"},
    };
    for (const auto& [der, value, rows] : cases) {
        const auto fields = zrCert(With(bench_.CertificateWithEveryExtension(),
                                        {{zrCert::TextToOid("2.5.29.15"), hex2blob(der), true}}))
                                .GetFieldList();
        EXPECT_EQ(fields[kFirstExtension].value, value) << der;
        EXPECT_EQ(Outline(fields[kFirstExtension].rows), rows) << der;
    }
}

TEST_F(FieldList, ShowsNoNameAsThePartBeforeAZero) {
    constexpr size_t kIssuer = 3;
    constexpr size_t kSubject = 5;
    const auto rdn = [](const char* type, uint8_t stringTag, const char* hex) {
        return ber::Set(ber::Sequence(ber::Oid(type), BERCoder(stringTag, hex2blob(hex))));
    };
    // The octets 610062 are "a", zero, "b". Text handling that stops at a zero would show just
    // "a"; the whole value has to appear in hexadecimal instead.
    const BERCoder cps = ber::Sequence(ber::Oid("1.3.6.1.5.5.7.2.1"), BERCoder(tag::IA5String, hex2blob("610062")));
    const BERCoder policies = ber::Sequence(ber::Sequence(ber::Oid("1.2.3"), ber::Sequence(cps)));
    BERCoder tree = BERCoder::Decode(
        With(bench_.CertificateWithEveryExtension(), {{zrCert::TextToOid("2.5.29.32"), policies.Export(), false}}));
    tree[0][kIssuer] = ber::Sequence(rdn("2.5.4.3", tag::PrintableString, "410042"));
    // In a BMP string the zero octets of 00410042 are only the upper halves of "A" and "B", so it
    // is shown as AB. In 004100000042 a whole unit is zero, which calls for hexadecimal.
    tree[0][kSubject] =
        ber::Sequence(rdn("2.5.4.10", tag::BmpString, "00410042"), rdn("2.5.4.11", tag::BmpString, "004100000042"),
                      rdn("2.5.4.3", tag::Utf8String, "410042"));

    auto fields = ByName(tree.Export());
    EXPECT_EQ(fields["Issuer"].value, "cn=410042");
    EXPECT_EQ(Outline(fields["Subject"].rows), "0 cn=410042\n ou=004100000042\n o=AB");
    EXPECT_EQ(fields["Certificate Policies"].rows.back().text, "610062");
}

TEST_F(FieldList, ListsRepeatedExtensionsOnceEach) {
    const auto extension = [](const char* oid, uint8_t value) {
        return X509Extension(zrCert::TextToOid(oid), Blob{value}, false);
    };
    // The third 1.2.3 follows 1.2.4 on purpose: the extensions must stay in encoded order, neither
    // grouped by identifier nor merged.
    const auto fields = zrCert(With(bench_.CertificateWithEveryExtension(),
                                    {extension("1.2.3", 1), extension("1.2.3", 2), extension("1.2.4", 3),
                                     extension("1.2.3", 4), extension("1.2.5", 5)}))
                            .GetFieldList();
    ASSERT_EQ(fields.size(), kFieldsWithoutExtensions + 5);
    // These identifiers are unknown, so the single octet is shown as it is: for i = 0 the row is
    // "0 01".
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Outline(fields[kFirstExtension + i].rows), "0 0" + std::to_string(i + 1));
}

TEST_F(FieldList, ShowsACutExtensionInHexadecimalAndSurvivesAnyChangedByte) {
    const Blob certificate = bench_.CertificateWithEveryExtension();
    const BERCoder tree = BERCoder::Decode(certificate);
    for (const BERCoder& element : tree[0][7][0]) {
        X509Extension whole;
        whole.SetDER(element.Export());
        // The first entry lacks its last octet. The values must not be empty, or size() - 1 would
        // wrap around.
        std::vector<X509Extension> damaged{{whole.oid, whole.value.slice(0, whole.value.size() - 1), false}};
        for (size_t i = 0; i < whole.value.size(); ++i) {
            // In a tag octet 0x20 switches between primitive and constructed and 0x80 changes the
            // class; in a length octet 0x80 switches to the long form. A value of 5 octets gives 1
            // + 5 * 3 = 16 damaged extensions.
            for (const uint8_t flip : {0x01, 0x20, 0x80}) damaged.emplace_back(whole).value[i] ^= flip;
        }
        const auto fields = zrCert(With(certificate, damaged)).GetFieldList();
        ASSERT_EQ(fields.size(), kFieldsWithoutExtensions + damaged.size());
        // Only the cut extension has a known outcome. For the changed octets it is enough that the
        // list is built and has its full size.
        EXPECT_EQ(Outline(fields[kFirstExtension].rows), "0 " + blob2hex(damaged.front().value))
            << fields[kFirstExtension].name;
    }
}

}  // namespace
