#pragma once

#include <string_view>
#include <vector>

#include "lib/core/blob.h"

namespace tul {

/// The keys and certificates of a PKCS#12 file (RFC 7292). It reads keys under SHA-1 with TripleDES, other contents
/// also under SHA-1 with 40-bit RC2, and checks a MAC made with SHA-1. Parts of an unexpected form are skipped.
struct Pfx {
    /// A private key with the certificate that has its localKeyID.
    struct SafeBag {
        Blob certificate;
        Blob privateKey;
    };

    /// The password is UTF-8 and may be empty. A wrong one throws PasswordException, as does a damaged file that has a
    /// MAC; without a MAC it may also be PaddingException. If no key could be read because of its cipher, that is
    /// NoSuchAlgorithmException "unsupported encryption".
    Pfx(const Blob& file, std::string_view password);

    std::vector<Blob> privateKeys;   ///< PKCS#8 PrivateKeyInfo, in the order of the file.
    std::vector<Blob> certificates;  ///< DER, in the order of the file.
    std::vector<SafeBag> safeBags;   ///< In the order of the keys.
};

}  // namespace tul
