/*
 * Converts one extension between its DER SEQUENCE and the fields of X509Extension. Both directions
 * carry the bare contents octets of the OID and the OCTET STRING.
 */
#include "lib/x509/x509_extension.h"

#include "lib/core/ber_coder.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr char kSetDER[] = "X509Extension::SetDER";

const BERCoder& Expect(const BERCoder& element, uint8_t expected) {
    if (element.getTag() != expected) throw CertificateException("wrong format", kSetDER);
    return element;
}

}  // namespace

void X509Extension::SetDER(const Blob& der) {
    const BERCoder extension = BERCoder::Decode(der);
    const size_t size = Expect(extension, tag::Sequence).getSize();
    if (size != 2 && size != 3) throw CertificateException("bad size", kSetDER);

    oid = Expect(extension[0], tag::Oid).getValue();
    const bool hasFlag = extension[1].getTag() == tag::Boolean;
    // An empty BOOLEAN has to be refused here, because front() below is undefined on an empty
    // blob.
    if (hasFlag && extension[1].getSize() == 0) throw CertificateException("wrong format", kSetDER);
    critical = hasFlag && extension[1].getValue().front() != 0;
    value = Expect(extension[hasFlag ? 2 : 1], tag::OctetString).getValue();
    // A place noted for an earlier value would be stale, so a caller that records one must do it
    // after this call.
    position.reset();
}

Blob X509Extension::GetDER() const {
    BERCoder extension = ber::Sequence(BERCoder(tag::Oid, oid));
    // DER leaves out a default value, so the flag is written only when it is true.
    if (critical) extension.append(ber::Boolean(true));
    extension.append(ber::OctetString(value));
    return extension.Export();
}

}  // namespace tul
