#include "manager/shell/certificate_store.h"

#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"
#include "manager/libext/registry.h"
#include "platform/certificate_store.h"

namespace manager {
namespace {

using platform::CertificateStore;

/// Empty if the bytes do not begin with a certificate.
tul::Blob ExactDer(const tul::Blob& stored) {
    try {
        tul::BERCoder element;
        element.Import(stored);
        tul::Blob der = element.Export();
        tul::Certificate("X509").Import(der);
        return der;
    } catch (const tul::Exception&) {
        // Stored bytes that are no certificate.
        return {};
    }
}

}  // namespace

bool IsCertificateInMyStore(platform::Scope scope, const tul::Blob& certificate) {
    const tul::Blob der = ExactDer(certificate);
    return !der.empty() && CertificateStore::Get().Find(scope, der);
}

bool AddCertificateToMyStore(platform::Scope scope, const tul::Blob& certificate, const tul::Blob& containerName,
                             const std::string& cspName) {
    const tul::Blob der = ExactDer(certificate);
    const tul::ByteView name(containerName.begin(), std::find(containerName.begin(), containerName.end(), 0));
    const platform::KeyProviderInfo key{
        .containerName = tul::CardTextToUtf8(name),
        .providerName = cspName,
        .providerType = GetDefaultProviderType(cspName),
    };
    return !der.empty() && CertificateStore::Get().Add(scope, der, key);
}

bool RemoveCertificateFromMyStore(platform::Scope scope, const tul::Blob& certificate) {
    const tul::Blob der = ExactDer(certificate);
    return !der.empty() && CertificateStore::Get().Remove(scope, der);
}

}  // namespace manager
