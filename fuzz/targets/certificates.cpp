// Certificates, with the viewer's field list, and CRLs.

#include "fuzz/target.h"
#include "lib/x509/x509_crl.h"
#include "manager/certificates/certificate.h"
#include "tests/support/openssl.h"

namespace fuzz {
namespace {

using tul::Blob;
using tul::CertParam;

void ReadCertificate(const Blob& input) {
    const zrCert certificate(input);
    Attempt([&] { certificate.GetFieldList(); });
    for (const CertParam id : {CertParam::SerialNumber, CertParam::IssuerDER, CertParam::SubjectDER,
                               CertParam::IssuerUniqueID, CertParam::SubjectUniqueID, CertParam::ToBeSigned}) {
        Attempt([&] { certificate.GetBlobParam(id); });
    }
    static_cast<const tul::ICertificate&>(certificate).Verify(*certificate.CreatePublicKey());
}

void ReadEntry(const tul::X509CRL& list, const Blob& serial) {
    tul::RevokedCertEntry entry;
    if (list.IsRevoked(serial, entry)) entry.ExportToBlob();
    list.GetEntryRevocationDate(serial);
    tul::X509Extension extension;
    do {
        extension = list.GetNextEntryExtension(serial, extension);
    } while (!extension.oid.empty());
}

void ReadCrl(const Blob& input) {
    tul::X509CRL list;
    list.Import(input);
    Blob value;
    for (const CertParam id : {CertParam::Issuer, CertParam::ThisUpdate, CertParam::NextUpdate}) {
        Attempt([&] { list.GetParam(id, value); });
    }
    Attempt([&] { list.GetNextUpdate(); });
    Attempt([&] {
        tul::X509Extension extension;
        do {
            extension = list.GetNextExtension(extension);
        } while (!extension.oid.empty());
    });
    for (Blob serial = list.GetNextEntry({}); !serial.empty(); serial = list.GetNextEntry(serial)) {
        Attempt([&] { ReadEntry(list, serial); });
    }
    list.Revoke(Blob{2});
    list.RemoveRevokation(Blob{1});
    list.Export();
}

void Run(const Blob& input) {
    Attempt([&] { ReadCertificate(input); });
    ReadCrl(input);
}

Seeds MakeSeeds() {
    using test::OpenSslKey;
    Seeds seeds = StoredSeeds("certificates");
    for (const OpenSslKey& key : {OpenSslKey::Rsa(1024), OpenSslKey::Dsa(), OpenSslKey::Ec()}) {
        seeds.push_back(key.Certificate("Seed"));
    }
    seeds.push_back(zrCert::EncodeBase64(seeds.back()));
    return seeds;
}

}  // namespace

Target CertificateTarget() {
    return {"certificates", Run, MakeSeeds};
}

}  // namespace fuzz
