#pragma once

#include <map>
#include <optional>

#include "lib/core/blob.h"

namespace tul {

/// One extension of a certificate, a CRL or a CRL entry. With an empty OID it stands for "no extension".
struct X509Extension {
    X509Extension() = default;
    X509Extension(Blob extensionOid, Blob extensionValue, bool isCritical)
        : oid(std::move(extensionOid)), value(std::move(extensionValue)), critical(isCritical) {}

    /// Throws CertificateException if the element is not an Extension.
    void SetDER(const Blob& der);
    Blob GetDER() const;
    const Blob& GetOID() const { return oid; }

    Blob oid;    ///< The contents octets.
    Blob value;  ///< The DER of the extension's own value.
    bool critical = false;

    /// Its place in the list that it was read from. It lets a walk get past an OID that the list repeats.
    std::optional<size_t> position;
};

using BlobLess = std::less<Blob>;

/// Extensions by the contents octets of their OIDs.
using ExtensionMap = std::map<Blob, X509Extension, BlobLess>;

}  // namespace tul
