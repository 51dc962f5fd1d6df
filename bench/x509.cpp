/*
 * Times the parsing of one X.509 certificate against Botan. The certificate is made once, with a
 * fresh RSA key, and both contenders read the same DER bytes. Ours imports it and then asks for
 * the fields, the dates and each extension; for Botan the constructor does the work.
 */
#include <botan/x509cert.h>

#include "bench/comparison.h"
#include "lib/core/asn_util.h"
#include "lib/tables/library.h"
#include "lib/x509/x509_cert.h"

namespace {

using tul::CertParam;

// Like a certificate on a card: RSA-2048 with SHA-256, names of several parts and the usual extensions.
tul::Blob MakeCertificate() {
    // Parse does not initialise the library itself; it relies on its call of Certificate() to get
    // here first.
    tul::InitializeLibrary();
    tul::Key key("RSA");
    key.SetParam(tul::KeyParam::ModulusSize, 2048);
    key.SetParam(tul::KeyParam::Hash, "SHA256");
    key.Generate();

    tul::X509Cert certificate;
    certificate.SetParam(CertParam::Issuer, "cn=Example Issuing CA, ou=Trust Services, o=Example Ltd, c=DE");
    certificate.SetParam(CertParam::Subject, "cn=Alice Example, ou=Research, o=Example Ltd, l=Berlin, c=DE");
    certificate.SetPublicKey(key);
    const auto add = [&](const char* oid, const tul::BERCoder& value) {
        certificate.SetExtension({tul::AsnUtil::encode_oid(oid), value.Export(), false});
    };
    const tul::Blob keyId(20, 0x5A);
    add("2.5.29.14", tul::ber::OctetString(keyId));
    // The first byte counts the unused bits at the end: 5 of the 8 bits of 0xA0 (10100000) leave
    // 101, which is digitalSignature and keyEncipherment.
    add("2.5.29.15", tul::BERCoder(tul::tag::BitString, tul::Blob{0x05, 0xA0}));
    // Empty basic constraints: cA keeps its default, FALSE.
    add("2.5.29.19", tul::ber::Sequence());
    add("2.5.29.35", tul::ber::Sequence(tul::BERCoder(tul::tag::Context(0), keyId)));
    // Comes last, since the signature covers all that is set above. The key signs its own
    // certificate although issuer and subject differ.
    certificate.Sign(key);
    return certificate.Export();
}

const tul::Blob& Certificate() {
    static const tul::Blob der = MakeCertificate();
    return der;
}

// Botan decodes names, dates and extensions while it parses, and we do so on demand, so we are asked for them.
void Parse(benchmark::State& state) {
    // Fetched before the loop, so that making the key and the certificate is not timed.
    const tul::Blob& der = Certificate();
    for (auto _ : state) {
        tul::X509Cert certificate;
        certificate.Import(der);
        for (const auto field :
             {CertParam::Subject, CertParam::Issuer, CertParam::SerialNumber, CertParam::PublicKey}) {
            benchmark::DoNotOptimize(certificate.GetBlobParam(field));
        }
        benchmark::DoNotOptimize(certificate.GetNotBefore() < certificate.GetNotAfter());
        // An empty extension asks for the first one, and an empty OID in the answer marks the end.
        for (auto next = certificate.GetNextExtension({}); !next.oid.empty();)
            next = certificate.GetNextExtension(next);
    }
}

void ParseWithBotan(benchmark::State& state) {
    const tul::Blob& der = Certificate();
    for (auto _ : state) benchmark::DoNotOptimize(Botan::X509_Certificate(der.data(), der.size()));
}

const bench::Case kParse({.name = "x509-parse", .ours = Parse, .peer = ParseWithBotan});

}  // namespace
