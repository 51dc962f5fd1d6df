/*
 * Collects the parts of a certificate request, then encodes, signs and saves them. The subject and
 * the public key must be set first, because BuildRequestInfo decodes both as DER. SaveToFile calls
 * Sign, which calls BuildRequestInfo, so each save encodes the current state and signs anew.
 */
#include "manager/certificates/requests/certificate_request.h"

#include <algorithm>

#include "lib/core/message_signature.h"
#include "lib/core/x509_registries.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/extensions/extension.h"
#include "manager/certificates/general_names.h"

using namespace tul;

namespace {

constexpr int kVersion = 0;

/// The older equivalent of PKCS#9's extensionRequest, and the one that the CAs of our users receive.
constexpr auto kCertificateExtensionsAttribute = "1.3.6.1.4.1.311.2.1.14";

Blob InLines(ByteView text) {
    constexpr size_t kLineLength = 64;
    Blob lines;
    for (size_t start = 0; start < text.size(); start += kLineLength) {
        // The break goes before each line but the first, so 65 characters give 64, a break and 1,
        // and the text has no break at its end.
        if (start > 0) lines.append(AsBytes("\r\n"));
        lines.append(text.subspan(start, std::min(kLineLength, text.size() - start)));
    }
    return lines;
}

}  // namespace

void zrCertRequest::SetPublicKey(const IKey& key) {
    publicKeyInfo_ = X509KeyReg::GetX509KeyInfo(key);
}

void zrCertRequest::AddExtension(const zrVirtualExt& extension, std::optional<bool> critical) {
    if (const auto encoded = extension.ToX509Extension(critical)) extensions_.push_back(*encoded);
}

void zrCertRequest::SetExtension(const X509Extension& extension) {
    // Stops at the first OID that is not smaller, so an equal one is found only if no greater OID
    // stands before it.
    const auto place = std::find_if(extensions_.begin(), extensions_.end(),
                                    [&](const X509Extension& other) { return other.oid >= extension.oid; });
    if (place != extensions_.end() && place->oid == extension.oid) {
        *place = extension;
    } else {
        extensions_.insert(place, extension);
    }
}

void zrCertRequest::SetSubjectAltName(const zrGeneralNames& names) {
    SetExtension(names.ToSubjectAltName());
}

BERCoder zrCertRequest::BuildRequestInfo() const {
    BERCoder info = ber::Sequence(ber::Integer(kVersion), BERCoder::Decode(subject), BERCoder::Decode(publicKeyInfo_));
    if (extensions_.empty()) return info;

    BERCoder extensions = ber::Sequence();
    for (const X509Extension& extension : extensions_) extensions.append(BERCoder::Decode(extension.GetDER()));
    const BERCoder attribute = ber::Sequence(ber::Oid(kCertificateExtensionsAttribute), ber::Set(extensions));
    // The context tag stands in place of the SET tag around the attributes, so the attribute goes
    // directly inside it.
    info.append(ber::Constructed(tag::ContextConstructed(0), attribute));
    return info;
}

Blob zrCertRequest::Sign(const IKey& key) const {
    const BERCoder info = BuildRequestInfo();
    // The signature covers the exported bytes of the same info that goes into the result, so info
    // must not change in between.
    const Blob signature = SignMessage(key, info.Export());
    return ber::Sequence(info, BERCoder::Decode(X509SignReg::GetAlgID(key)), ber::BitString(signature)).Export();
}

void zrCertRequest::SaveToFile(std::string_view path, const IKey& key, bool base64) const {
    const Blob der = Sign(key);
    zrCert::BlobSaveToFile(path, base64 ? InLines(zrCert::EncodeBase64(der)) : der);
}
