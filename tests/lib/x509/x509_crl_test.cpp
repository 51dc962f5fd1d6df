/*
 * Tests the certificate revocation list in both directions: lists written by OpenSSL are read,
 * verified, edited and signed again, and a list built here is handed to the openssl command. The
 * remaining tests pin down entry order, the version rule, the error texts and the encoding of a
 * single RevokedCertEntry. Serial numbers are handled as raw octets throughout, so leading zeros
 * count. A list is filled first and signed last, because an edit to its content invalidates the
 * signature.
 */
#include "lib/x509/x509_crl.h"

#include <gmock/gmock.h>

#include "lib/core/asn_util.h"
#include "tests/lib/x509/openssl_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::HasSubstr;

constexpr char kCrlNumber[] = "2.5.29.20";
constexpr char kReasonCode[] = "2.5.29.21";

// The value is the INTEGER 7, the same number that ListFromOpenSsl puts into its list.
X509Extension CrlNumber() {
    return {AsnUtil::encode_oid(kCrlNumber), hex2blob("020107"), false};
}

X509Extension KeyCompromise() {
    return {AsnUtil::encode_oid(kReasonCode), hex2blob("0a0101"), false};
}

// The empty serial number both starts and ends the walk; each step looks up the successor of the
// serial number before it.
std::string SerialNumbers(const X509CRL& list) {
    std::string text;
    for (Blob serial = list.GetNextEntry({}); !serial.empty(); serial = list.GetNextEntry(serial)) {
        text += blob2hex(serial) + " ";
    }
    return text;
}

class X509CrlTest : public WithOpenSsl {
protected:
    /// Revokes 85 for key compromise and 0100 without a reason. It needs ca.key and ca.crt.
    Blob ListFromOpenSsl() const {
        // The tabs separate status, expiry, revocation date with optional reason, serial number,
        // file and subject. Serial number 85 is encoded as 0085, since an INTEGER with its top bit
        // set would be negative.
        Write("index", Blob("R\t491231235959Z\t240102030405Z,keyCompromise\t85\tunknown\t/CN=a\n"
                            "R\t491231235959Z\t240102030405Z\t0100\tunknown\t/CN=b\n"));
        Write("number", Blob("07\n"));
        Write("ca.cnf", Blob("[ca]\ndefault_ca=own\n[own]\ndatabase=index\ncrlnumber=number\ndefault_md=sha256\n"));
        OpenSsl("ca -gencrl -config ca.cnf -crldays 3 -keyfile ca.key -cert ca.crt -out list.pem");
        OpenSsl("crl -in list.pem -outform DER -out list.der");
        return Read("list.der");
    }
};

TEST_F(X509CrlTest, ReadsAndVerifiesAListOfOpenSsl) {
    const Key key = NewKey("ca");
    NewCertificate("ca");
    const Blob der = ListFromOpenSsl();
    X509CRL list;
    // The list is wrapped as the second element of a sequence, behind an OID. Import has to find
    // it there, and Export must return the list alone.
    list.Import(ber::Sequence(ber::Oid("2.5.4.39"), BERCoder::Decode(der)).Export());

    EXPECT_EQ(list.Export(), der);
    EXPECT_EQ(list.Verify(key), ICertificate::kSignatureValid);
    EXPECT_EQ(list.GetParam(CertParam::Version), 1);
    EXPECT_EQ(SerialNumbers(list), "0085 0100 ");
    EXPECT_EQ(list.GetExtension(kCrlNumber).value, CrlNumber().value);
    EXPECT_EQ(list.GetThisUpdate().AddDays(3), list.GetNextUpdate());

    RevokedCertEntry entry;
    ASSERT_TRUE(list.IsRevoked(hex2blob("0085"), entry));
    EXPECT_EQ(entry.serialNumber, "0085");
    EXPECT_EQ(entry.reasonCode, 1u);
    EXPECT_EQ(entry.revocationDate.Export().slice(2), Blob("240102030405Z"));
    // The lookup compares octets, so the number without its leading zero is a different one.
    EXPECT_FALSE(list.IsRevoked(hex2blob("85")));

    // Removing an entry changes the signed octets, so the old signature no longer matches. The
    // record filled by IsRevoked carries date and reason, and putting it back restores the list
    // octet for octet, which makes the old signature fit again.
    list.RemoveRevokation(hex2blob("0085"));
    EXPECT_EQ(ErrorOf([&] { list.Verify(key); }), "wrong signature");
    list.Revoked2(entry);
    EXPECT_EQ(list.Export(), der);
    list.SetThisUpdate(Date(1, 2, 2020));
    list.Sign(key);
    EXPECT_EQ(list.GetThisUpdate(), Date(1, 2, 2020));
    EXPECT_EQ(list.Verify(key), ICertificate::kSignatureValid);

    // Element 2 is the signature, a BIT STRING whose first octet counts the unused bits. A count
    // of 1 must be reported as a format error, not as a wrong signature.
    BERCoder unusedBits = BERCoder::Decode(der);
    Blob bits = unusedBits[2].getValue();
    bits.front() = 1;
    unusedBits[2].setValue(bits);
    list.Import(unusedBits.Export());
    EXPECT_EQ(ErrorOf<CertificateException>([&] { list.Verify(key); }), "bad format");

    // The lookups may fail on a damaged copy. Verify is not wrapped, so the last comparison is
    // reached only if it returns, and then both entries must still be there.
    ForEachDamagedCopy(der, [&](const Blob& damaged) {
        list.Import(damaged);
        ErrorOf([&] { list.IsRevoked(hex2blob("0085"), entry); });
        ErrorOf([&] { list.GetNextExtension({}); });
        list.Verify(key);
        EXPECT_EQ(SerialNumbers(list), "0085 0100 ");
    });
}

TEST_F(X509CrlTest, OpenSslVerifiesOurListAndHonoursIt) {
    Key key = NewKey("ca");
    key.SetParam(KeyParam::Hash, "SHA256");
    const X509Cert certificate = Imported(NewCertificate("ca"));
    const Blob serial = certificate.GetBlobParam(CertParam::SerialNumber);

    X509CRL list;
    // The issuer must be set before Revoke, which refuses a certificate of another issuer. The
    // entry extension follows Revoke because that call creates the entry.
    list.SetParam(CertParam::IssuerDER, certificate.GetBlobParam(CertParam::SubjectDER));
    list.SetExtension(CrlNumber());
    list.Revoke(certificate);
    list.SetNextUpdate(Date().AddDays(1));
    list.SetEntryExtension(serial, KeyCompromise());
    list.Sign(key);
    Write("list.der", list.Export());

    EXPECT_THAT(OpenSsl("crl -inform DER -in list.der -CAfile ca.crt -out list.pem"), HasSubstr("verify OK"));
    EXPECT_THAT(OpenSsl("crl -in list.pem -noout -text"), HasSubstr("Key Compromise"));
    // The certificate is its own issuer, so the list revokes the very certificate that signed it.
    // The "|| true" hides the failing exit status, which leaves the output to be examined.
    EXPECT_THAT(OpenSsl("verify -crl_check -CRLfile list.pem -CAfile ca.crt ca.crt || true"),
                HasSubstr("certificate revoked"));
}

TEST_F(X509CrlTest, KeepsEntriesInByteOrderAndEachOnce) {
    X509CRL list;
    // The order is that of the octets and not of the values: 0100 is 256 but comes before 02,
    // because 01 is the smaller first octet.
    for (const char* serial : {"05", "0100", "02"}) list.Revoke(hex2blob(serial));
    const Date date(1, 2, 2020);
    list.SetEntryRevocationDate(Blob{5}, date);
    // Revoking a serial number again must neither add a second entry nor replace the date set
    // before.
    list.Revoke(Blob{5});

    EXPECT_EQ(SerialNumbers(list), "0100 02 05 ");
    EXPECT_EQ(list.GetEntryRevocationDate(Blob{5}), date);
    EXPECT_TRUE(list.GetNextEntry(Blob{9}).empty());

    // Without version and next update, the entries are element 3. The copy makes them 0100, 02,
    // 0100, 05; stepping to the mere neighbour of 02 would lead back to 0100 and round again
    // without end.
    BERCoder repeating = BERCoder::Decode(list.Export());
    BERCoder& entries = repeating[0][3];
    entries.insertComponent(2) = entries[0];
    list.Import(repeating.Export());
    EXPECT_EQ(list.GetNextEntry(Blob{2}), Blob{5}) << "a walk gets past a repeated serial number";
}

TEST_F(X509CrlTest, IsVersion2ExactlyWhileItHasExtensions) {
    X509CRL list;
    const Blob skeleton = list.Export();
    // Inside the outer sequence, 3006 holds an empty algorithm, an empty issuer and an empty time;
    // an empty algorithm and an empty signature follow. There is no version element, which reads
    // as 0.
    EXPECT_EQ(skeleton, hex2blob("300c300630003000170030000300"));

    list.SetExtension(CrlNumber());
    list.Revoke(Blob{1});
    list.SetNextUpdate(Date());
    list.SetEntryExtension(Blob{1}, KeyCompromise());
    // The extension of the entry alone still demands version 1, which is version 2 in words.
    list.RemoveExtension(kCrlNumber);
    EXPECT_EQ(list.GetParam(CertParam::Version), 1);
    EXPECT_EQ(list.GetNextEntryExtension(Blob{1}, {}).value, KeyCompromise().value);
    EXPECT_EQ(list.GetEntryExtension(Blob{1}, kReasonCode).value, KeyCompromise().value);

    list.RemoveEntryExtension(Blob{1}, kReasonCode);
    EXPECT_EQ(list.GetParam(CertParam::Version), 0);
    list.RemoveRevokation(Blob{1});
    list.SetParam(CertParam::NextUpdate, Blob());
    EXPECT_EQ(list.Export(), skeleton);
    list.SetThisUpdate(Date(1, 2, 2020));
    // Without a next update the getter falls back to this update, whereas GetParam reports the
    // absence by emptying the blob.
    EXPECT_EQ(list.GetNextUpdate(), Date(1, 2, 2020));
    Blob nextUpdate{1};
    list.GetParam(CertParam::NextUpdate, nextUpdate);
    EXPECT_TRUE(nextUpdate.empty());

    // A list of another writer, version 1 though it has extensions, keeps its version while it is edited;
    // only an extension that goes to the end of the list applies the rule.
    list.SetExtension(CrlNumber());
    BERCoder written = BERCoder::Decode(list.Export());
    written[0].eraseComponent(0);
    list.Import(written.Export());
    ASSERT_EQ(list.GetParam(CertParam::Version), 0);
    // The last octets of the OIDs decide the place: 18 goes before the existing 20, the second 20
    // replaces it, and 35 goes to the end and so raises the version.
    list.SetExtension({AsnUtil::encode_oid("2.5.29.18"), hex2blob("3000"), false});
    list.SetExtension({AsnUtil::encode_oid(kCrlNumber), hex2blob("020108"), false});
    EXPECT_EQ(list.GetParam(CertParam::Version), 0);
    list.SetExtension({AsnUtil::encode_oid("2.5.29.35"), hex2blob("3000"), false});
    EXPECT_EQ(list.GetParam(CertParam::Version), 1);
}

TEST_F(X509CrlTest, RefusesForeignCertificatesAndMissingEntries) {
    X509CRL list;
    list.SetParam(CertParam::Issuer, "cn=ours");
    X509Cert foreign;
    foreign.SetParam(CertParam::Issuer, "cn=theirs");

    EXPECT_EQ(ErrorOf([&] { list.Revoke(foreign); }), "wrong CA");
    EXPECT_EQ(ErrorOf([&] { list.IsRevoked(foreign); }), "wrong CA");
    EXPECT_EQ(ErrorOf([&] { list.RemoveRevokation(foreign); }), "wrong certificate");
    EXPECT_EQ(ErrorOf([&] { list.IsRevoked(Blob()); }), "wrong certificate");
    EXPECT_EQ(ErrorOf([&] { list.GetNextEntryExtension(Blob{1}, {}); }), "Entry not found");
    // Asking for one extension of an absent entry gives an empty result, while walking its
    // extensions throws.
    EXPECT_TRUE(list.GetEntryExtension(Blob{1}, kReasonCode).oid.empty());
}

TEST(RevokedCertEntryTest, KeepsOneExtensionPerOidInTheOrderOfTheOids) {
    // Serial 00 85 revoked at 2024-01-02 03:04:05 UTC, with an invalidityDate and two reasonCodes, 1 and then 5.
    constexpr char kSerialAndDate[] = "02020085170d3234303130323033303430355a";
    constexpr char kInvalidityDate[] = "30180603551d180411180f32303234303130323033303430355a";
    constexpr char kUnspecifiedReason[] = "300a0603551d1504030a0101";
    constexpr char kCessationOfOperation[] = "300a0603551d1504030a0105";

    RevokedCertEntry entry;
    // The lengths add up: 19 octets of serial number and date plus 52 of extensions make 71, or 47
    // in hexadecimal. On export one reason of 12 octets is gone, which leaves 59, or 3b.
    entry.ImportFromBlob(hex2blob(std::string("3047") + kSerialAndDate + "3032" + kInvalidityDate + kUnspecifiedReason +
                                  kCessationOfOperation));
    EXPECT_EQ(entry.serialNumber, "0085");
    EXPECT_EQ(entry.GetSerialNumber(), hex2blob("0085"));
    EXPECT_EQ(entry.reasonCode, 5U);
    EXPECT_EQ(entry.revocationDate, Date(hex2blob("170d3234303130323033303430355a")));
    EXPECT_EQ(blob2hex(entry.ExportToBlob()),
              std::string("303b") + kSerialAndDate + "3026" + kCessationOfOperation + kInvalidityDate);

    RevokedCertEntry plain;
    plain.ImportFromBlob(hex2blob(std::string("3013") + kSerialAndDate));
    EXPECT_EQ(plain.reasonCode, 0U);
    EXPECT_EQ(blob2hex(plain.ExportToBlob()), std::string("3013") + kSerialAndDate);

    // A new read sets the reason anew but keeps the extensions that the record already held.
    entry.ImportFromBlob(hex2blob(std::string("3013") + kSerialAndDate));
    EXPECT_EQ(entry.reasonCode, 0U);
    EXPECT_EQ(entry.extensions.size(), 2U);

    // In turn: a SET instead of the sequence, an OCTET STRING as serial number, and an OCTET
    // STRING where the extensions belong.
    for (const char* damaged :
         {"3106020200851700", "3006040200851700", "3014020100170d3234303130323033303430355a0400"}) {
        EXPECT_THAT([&] { plain.ImportFromBlob(hex2blob(damaged)); }, testing::Throws<ASN1Exception>()) << damaged;
    }
}

}  // namespace
}  // namespace tul
