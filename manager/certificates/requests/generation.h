#pragma once

#include <optional>
#include <string>

#include "lib/core/date.h"
#include "lib/core/key.h"
#include "manager/certificates/extensions/key_usage.h"

namespace tulGUI {

/// Whom and what a request or a self-signed certificate is for.
struct Applicant {
    std::string subject;                         ///< The text of a distinguished name, in ISO 8859-1.
    std::string email;                           ///< Unless empty, an rfc822Name among the alternative names.
    std::optional<std::string> alternativeName;  ///< The bytes of an otherName among them.
    zrKeyUsage keyUsage;
};

/// Writes a PKCS#10 request that is signed with the key. Its key usage is critical only if it has alternative names.
void WriteRequest(const Applicant& applicant, const tul::IKey& key, std::string_view path, bool base64);

/// The DER of a certificate for the key that is signed with it. Its key usage is critical.
tul::Blob MakeSelfSignedCertificate(const Applicant& applicant, const tul::IKey& key, const tul::Date& notBefore,
                                    const tul::Date& notAfter);

}  // namespace tulGUI
