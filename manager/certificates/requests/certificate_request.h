#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"
#include "lib/x509/x509_extension.h"

class zrGeneralNames;
class zrVirtualExt;

/// Builds a PKCS#10 request. Failures, also those of a card that signs, are the library's exceptions.
class zrCertRequest {
public:
    tul::Blob subject;  ///< The DER of a Name.

    void SetPublicKey(const tul::IKey& key);

    /// Appends the extension unless it is empty. Unless `critical` is given, the extension's own default holds.
    void AddExtension(const zrVirtualExt& extension, std::optional<bool> critical = {});
    /// Replaces the extension with the same OID, or goes before the first one with a greater OID.
    void SetExtension(const tul::X509Extension& extension);
    /// As a critical extension.
    void SetSubjectAltName(const zrGeneralNames& names);

    /// The CertificationRequestInfo. Without extensions it has no attributes element at all.
    tul::BERCoder BuildRequestInfo() const;
    /// The DER of the request, signed with the key's own hash and encoding.
    tul::Blob Sign(const tul::IKey& key) const;
    /// Signs, and writes DER or Base64: lines of 64 characters joined by CR LF, without armour. The path is UTF-8.
    void SaveToFile(std::string_view path, const tul::IKey& key, bool base64) const;

private:
    tul::Blob publicKeyInfo_;
    std::vector<tul::X509Extension> extensions_;
};
