/*
 * Checks the tables that link keys and hashes to the algorithm identifiers of X.509 signatures, in
 * both directions. GetAlgID writes the identifier for a key and its hash, SetAlgID reads one back
 * into the key, and the lookups by name or OID are tried with whole, shortened and extended input.
 * AlgorithmId builds the expected DER. Keys are created by name, so the fixture fills the
 * registries before each test.
 */
#include "lib/x509/signature_algorithms.h"

#include "lib/core/asn_util.h"
#include "lib/core/hash.h"
#include "lib/core/key.h"
#include "lib/core/x509_registries.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/x509/registration.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::FailureOf;

// Encodes a SEQUENCE of the OID and, if asked, a NULL. For 1.2.840.113549.1.1.5 with NULL that is
// 300d06092a864886f70d0101050500. Whether the NULL is there matters, as the tests compare whole
// encodings.
Blob AlgorithmId(std::string_view oid, bool withNull) {
    BERCoder algorithm = ber::Sequence(BERCoder(tag::Oid, AsnUtil::encode_oid(oid)));
    if (withNull) algorithm.append(ber::Null());
    return algorithm.Export();
}

class SignatureAlgorithmsTest : public testing::Test {
protected:
    SignatureAlgorithmsTest() {
        RegisterAlgorithms();
        RegisterCertificates();
    }
};

TEST_F(SignatureAlgorithmsTest, NameTheSha1SignatureOfEachKeyAsX509Does) {
    const struct {
        const char* key;
        const char* oid;
        bool withNull;
    } kCases[] = {
        {"RSA", "1.2.840.113549.1.1.5", true}, {"DSA", "1.2.840.10040.4.3", false},
        {"ECDSA", "1.2.840.10045.4.1", true},  {"ECDH", "1.2.840.10045.2.1", true},
        {"DH", "1.3.6.1.5.5.7.6.4", false},
    };
    for (const auto& row : kCases) {
        // No hash is set, so this also pins SHA-1 as the default of a new key.
        const Key key(row.key);
        EXPECT_EQ(X509SignReg::GetAlgID(key), AlgorithmId(row.oid, row.withNull)) << row.key;
    }
}

TEST_F(SignatureAlgorithmsTest, NameTheKeyOfASignatureIdentifier) {
    // An empty name stands for an unknown identifier. 1.2.840.113549.1.1.1 belongs to the RSA key
    // itself and not to a signature, and 1.2.840.10045.4.3.2 is ECDSA with SHA-256.
    const std::pair<const char*, const char*> kCases[] = {
        {"1.2.840.113549.1.1.11", "RSA"}, {"1.3.14.3.2.27", "DSA"},     {"1.2.840.10045.2.1", "ECDSA"},
        {"1.3.6.1.5.5.7.6.4", "DH"},      {"1.2.840.113549.1.1.1", ""}, {"1.2.840.10045.4.3.2", ""},
    };
    for (const auto& [oid, key] : kCases) {
        const char* name = X509SignHashReg::GetSignAlg(AsnUtil::encode_oid(oid));
        // EXPECT_STREQ tells a null pointer from an empty string, so null is mapped to the empty
        // name of the table.
        EXPECT_STREQ(name ? name : "", key) << oid;
    }
}

TEST_F(SignatureAlgorithmsTest, TakeTheHashOfEveryIdentifierOfTheirKeyAndNoOther) {
    // Several identifiers can stand for one hash, but a key writes just one of them: 1.3.14.3.2.29
    // is read as SHA-1 with RSA and written as 1.2.840.113549.1.1.5. The rows that expect a
    // failure leave the last member out, which makes it null.
    const struct {
        const char* key;
        const char* oid;
        const char* failure;
        const char* written;  ///< by the key afterwards, when it took the identifier
    } kCases[] = {
        {"RSA", "1.2.840.113549.1.1.11", "no error", "1.2.840.113549.1.1.11"},
        {"RSA", "1.3.14.3.2.29", "no error", "1.2.840.113549.1.1.5"},
        {"RSA", "1.2.840.113549.1.1.2", "no error", "1.2.840.113549.1.1.2"},
        {"RSA", "1.2.840.113549.1.1.3", "no error", "1.2.840.113549.1.1.3"},
        {"RSA", "1.3.36.3.3.1.2", "no error", "1.3.36.3.3.1.2"},
        {"RSA", "1.3.36.3.3.1.3", "no error", "1.3.36.3.3.1.3"},
        {"RSA", "1.2.840.113549.1.1.12", "no error", "1.2.840.113549.1.1.12"},
        {"RSA", "1.2.840.113549.1.1.13", "no error", "1.2.840.113549.1.1.13"},
        {"RSA", "1.2.840.113549.1.1.14", "no error", "1.2.840.113549.1.1.14"},
        {"DSA", "1.2.840.10040.4.3", "no error", "1.2.840.10040.4.3"},
        {"ECDSA", "1.2.840.10045.4.1", "no error", "1.2.840.10045.4.1"},
        {"ECDH", "1.2.840.10045.2.1", "no error", "1.2.840.10045.2.1"},
        {"DH", "1.3.6.1.5.5.7.6.4", "no error", "1.3.6.1.5.5.7.6.4"},
        {"DSA", "1.3.14.3.2.27", "no error", "1.2.840.10040.4.3"},
        {"DSA", "1.3.14.3.2.28", "no error", "1.2.840.10040.4.3"},
        {"ECDSA", "1.2.840.10045.2.1", "no error", "1.2.840.10045.4.1"},
        {"RSA", "1.2.840.10040.4.3", "RSASetAlgID: unknown or invalid OID"},
        {"DSA", "1.2.840.113549.1.1.5", "DSASetAlgID: unknown or invalid OID"},
        {"ECDSA", "1.2.840.10045.4.3.2", "ECDSASetAlgID: unknown or invalid OID"},
        {"ECDH", "1.2.840.10045.4.1", "ECDHSetAlgID: unknown or invalid OID"},
    };
    for (const auto& row : kCases) {
        Key key(row.key);
        // The agreement keys take no hash by parameter; they sign with SHA-1.
        const bool agrees = std::string_view(row.key) == "DH" || std::string_view(row.key) == "ECDH";
        // Starts from a hash that no row expects, so a SetAlgID that changed nothing would show up
        // when the identifier is written.
        if (row.written && !agrees) key.SetParam(KeyParam::Hash, "MD5");
        // The identifier is passed with a NULL for every key, DSA and DH included, although these
        // two write none themselves: reading is more lenient than writing.
        EXPECT_EQ(FailureOf<CertificateException>([&] { X509SignReg::SetAlgID(AlgorithmId(row.oid, true), key); }),
                  row.failure)
            << row.key << " " << row.oid;
        if (row.written) {
            const bool withNull = std::string_view(row.key) != "DSA" && std::string_view(row.key) != "DH";
            EXPECT_EQ(X509SignReg::GetAlgID(key), AlgorithmId(row.written, withNull)) << row.key << " " << row.oid;
        }
    }
}

// A name or identifier that begins or extends a registered one is unknown.
TEST_F(SignatureAlgorithmsTest, FindOnlyWholeNamesAndIdentifiers) {
    for (const char* name : {"SHA", "SHA1X", "RS", "RSAX", ""}) {
        EXPECT_FALSE(HashReg::GetCreatePointer(name)) << name;
        EXPECT_FALSE(KeyReg::GetCreatePointer(name)) << name;
        EXPECT_FALSE(X509SignHashReg::GetOID(name, "RSA").size()) << name;
        EXPECT_FALSE(X509SignHashReg::GetOID("SHA1", name).size()) << name;
        EXPECT_EQ(X509SignHashReg::GetHashAlg(AsnUtil::encode_oid("1.2.840.113549.1.1.5"), name), nullptr) << name;
    }
    // The first is a prefix of 1.2.840.113549.1.1.1 and the second extends it by an arc. The third
    // extends 1.2.840.113549.1.1.5 by a digit, which a comparison of text by its beginning would
    // take for a match.
    for (const char* oid : {"1.2.840.113549.1.1", "1.2.840.113549.1.1.1.1", "1.2.840.113549.1.1.51"}) {
        EXPECT_EQ(FailureOf<CertificateException>([&] { X509KeyReg::GetCreatePointer(oid); }),
                  "X509KeyReg::GetCreatePointer: wrong oid")
            << oid;
        EXPECT_EQ(X509SignHashReg::GetSignAlg(AsnUtil::encode_oid(oid)), nullptr) << oid;
    }
    // The counterpart: whole names are found, so the failures above do not come from empty
    // registries.
    EXPECT_TRUE(HashReg::GetCreatePointer("SHA1"));
    EXPECT_EQ(X509SignHashReg::GetOID("SHA1", "RSA"), AsnUtil::encode_oid("1.2.840.113549.1.1.5"));
}

TEST_F(SignatureAlgorithmsTest, RefuseHashesWithoutIdentifierAndKeysThatCannotSign) {
    Key dsa("DSA");
    // The key accepts the hash; the failure comes when an identifier for the combination is
    // wanted.
    dsa.SetParam(KeyParam::Hash, "SHA256");
    EXPECT_EQ(FailureOf<CertificateException>([&] { X509SignReg::GetAlgID(dsa); }),
              "DSAGetAlgID: unknown hash function");

    Key mac("HashMAC");
    const Blob sha1WithRsa = AlgorithmId("1.2.840.113549.1.1.5", true);
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { x509::RSAGetAlgID(mac); }), "RSAGetAlgID: unknown key");
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { x509::GetAlgID(x509::kEcdsa, mac); }), "ECDSAGetAlgID: unknown key");
    // The identifier is RSA's and would not suit DSA either. The error speaks of the key, so the
    // key is checked before the identifier.
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { x509::SetAlgID(x509::kDsa, sha1WithRsa, mac); }),
              "DSASetAlgID: unknown key");
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { x509::SetAlgID(x509::kEcdsa, sha1WithRsa, mac); }),
              "ECDSASetAlgID: wrong key");
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { x509::RSASetAlgID(sha1WithRsa, mac); }), "RSASetAlgID: unknown key");
}

}  // namespace
}  // namespace tul
