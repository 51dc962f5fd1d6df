/*
 * Reads and builds the row of tagged elements that describes a key slot. Parsing takes one element
 * after another with TakeTLV, which moves the view it is given, and fills KeyData from the tags it
 * knows. Building goes through MakeContainer, which puts the certificate or public key first, then
 * 71, 72 and FE. DescribesKey and ReplaceKeyRecord look for the key only in that first place,
 * while ParseKeyContainer accepts it anywhere.
 */
#include "lib/tokens/piv/key_container.h"

#include "lib/cards/encoding/tlv.h"
#include "lib/core/certificate.h"
#include "lib/tokens/inflate.h"

namespace tul::piv {
namespace {

constexpr uint8_t kCertificateTag = 0x70;
constexpr uint8_t kCertificateInfoTag = 0x71;
constexpr uint8_t kRecordTag = 0x72;
constexpr uint8_t kErrorDetectionTag = 0xFE;
constexpr uint32_t kPublicKeyTag = 0x7F49;
constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;

constexpr uint8_t kNotCompressed = 0x00;

/// The element 71 is not asked, because cards get it wrong.
Blob CertificateIn(ByteView value) {
    try {
        // TakeTLV moves this copy, because the whole value is still needed if it has to be
        // inflated. Bytes behind the one element are dropped from the result.
        ByteView rest = value;
        if (const auto element = TakeTLV(rest)) {
            Blob certificate(element->encoded);
            Certificate("X509").Import(certificate);
            return certificate;
        }
    } catch (const Exception&) {
        // Then it may be compressed.
    }
    return InflateCertificate(value);
}

// Other tags are skipped, a repeated one replaces the earlier value, and a missing one leaves its
// field as it was.
void ReadPublicKey(ByteView elements, KeyData& data) {
    while (const auto element = TakeTLV(elements)) {
        if (element->tag == kModulusTag) data.modulus = Blob(element->value);
        if (element->tag == kExponentTag) data.publicExponent = Blob(element->value);
    }
}

bool IsEmptyCertificate(ByteView container) {
    const auto first = TakeTLV(container);
    return first && first->tag == kCertificateTag && first->value.empty();
}

// The default makes the element 71 01 00. A caller that keeps old certificate bytes has to pass
// the old value of 71 with them.
Blob MakeContainer(const Blob& first, const CertificateInfoRecord& record,
                   const Blob& certificateInfo = {kNotCompressed}) {
    return first + MakeTLV(kCertificateInfoTag, certificateInfo) + MakeTLV(kRecordTag, record.Export()) +
           MakeTLV(kErrorDetectionTag, {});
}

}  // namespace

KeyData ParseKeyContainer(ByteView container) {
    KeyData data;
    // A container that starts with 70 00 has no key, and a record 72 behind it is ignored too:
    // label and id stay empty.
    if (IsEmptyCertificate(container)) return data;
    // The walk ends at the first place where no element can be taken, and what was read before it
    // is kept.
    while (const auto element = TakeTLV(container)) {
        if (element->tag == kPublicKeyTag) {
            ReadPublicKey(element->value, data);
        } else if (element->tag == kCertificateTag) {
            data.certificate = CertificateIn(element->value);
        } else if (element->tag == kRecordTag) {
            const CertificateInfoRecord record(element->value);
            data.label = Blob(record.label);
            data.id = record.id;
        }
    }
    return data;
}

KeyData ParsePublicKey(ByteView answer) {
    KeyData data;
    const auto element = TakeTLV(answer);
    if (element && element->tag == kPublicKeyTag) ReadPublicKey(element->value, data);
    return data;
}

Blob InflateCertificate(ByteView compressed) {
    return GunzipMemory(compressed).value_or(Blob());
}

bool DescribesKey(ByteView container) {
    if (container.empty() || IsEmptyCertificate(container)) return false;
    // Only the first byte counts, 70 or 7F (7F49 >> 8), so a key element that can't be taken whole
    // still marks the slot as used.
    return container.front() == kCertificateTag || container.front() == kPublicKeyTag >> 8;
}

Blob MakeCertificateContainer(const Blob& certificate, const CertificateInfoRecord& record) {
    return MakeContainer(MakeTLV(kCertificateTag, certificate), record);
}

Blob MakePublicKeyContainer(const Blob& publicKey, const CertificateInfoRecord& record) {
    // The answer goes in unwrapped, since it brings its own tag 7F49.
    return MakeContainer(publicKey, record);
}

Blob ReplaceKeyRecord(ByteView container, const CertificateInfoRecord& record) {
    const auto first = TakeTLV(container);
    if (!first || (first->tag != kCertificateTag && first->tag != kPublicKeyTag)) return MakeContainer({}, record);
    // The first element is already behind the view, so this searches the rest for the old 71. Its
    // value says how the certificate is stored, and must stay with bytes that are copied
    // unchanged.
    while (const auto element = TakeTLV(container)) {
        if (element->tag == kCertificateInfoTag)
            return MakeContainer(Blob(first->encoded), record, Blob(element->value));
    }
    return MakeContainer(Blob(first->encoded), record);
}

}  // namespace tul::piv
