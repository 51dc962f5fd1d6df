/*
 * Converts between the DER of one revoked entry and a record with its serial number, revocation
 * date and optional extensions. Import assigns the fields as it reads them, so an exception on the
 * way leaves the record partly changed.
 */
#include "lib/x509/revoked_cert_entry.h"

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr char kReasonCodeOid[] = "2.5.29.21";

void Expect(const BERCoder& element, uint8_t expected) {
    if (element.getTag() != expected) throw ASN1Exception("", "RevokedCertEntry::ImportFromBlob");
}

}  // namespace

void RevokedCertEntry::ImportFromBlob(const Blob& der) {
    const BERCoder entry = BERCoder::Decode(der);
    Expect(entry, tag::Sequence);
    Expect(entry[0], tag::Integer);
    serialNumber = blob2hex(entry[0].getValue());
    // Handed over with its tag, which tells UTCTime from GeneralizedTime.
    revocationDate = Date(entry[1].Export());
    reasonCode = 0;
    if (entry.getSize() <= 2) return;

    Expect(entry[2], tag::Sequence);
    for (const BERCoder& element : entry[2]) {
        const Blob encoded = element.Export();
        X509Extension extension;
        extension.SetDER(encoded);
        // The reason is the last octet of the whole extension: 30 0A 06 03 55 1D 15 04 03 0A 01 01
        // gives 1.
        if (extension.oid == AsnUtil::encode_oid(kReasonCodeOid)) reasonCode = encoded.back();
        extensions[extension.oid] = extension;
    }
}

Blob RevokedCertEntry::ExportToBlob() const {
    BERCoder entry =
        ber::Sequence(BERCoder(tag::Integer, GetSerialNumber()), BERCoder::Decode(revocationDate.Export()));
    // The list is optional, so an entry without extensions ends after the date instead of carrying
    // an empty one.
    if (!extensions.empty()) {
        BERCoder& list = entry.append(ber::Sequence());
        for (const auto& [oid, extension] : extensions) list.append(BERCoder::Decode(extension.GetDER()));
    }
    return entry.Export();
}

Blob RevokedCertEntry::GetSerialNumber() const {
    return hex2blob(serialNumber);
}

}  // namespace tul
