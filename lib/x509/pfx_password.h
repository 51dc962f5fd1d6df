#pragma once

#include <string_view>

#include "lib/core/ber_coder.h"

namespace tul {

/// What a password protects in a PKCS#12 file: the contents and their integrity (RFC 7292, appendices B and C).
class PfxPassword {
public:
    /// An AlgorithmIdentifier's cipher.
    struct Scheme {
        const char* oid;
        const char* cipher;
        size_t keySize;
    };
    static constexpr Scheme kTripleDes{"1.2.840.113549.1.12.1.3", "TripleDES", 24};
    static constexpr Scheme kRc2With40Bits{"1.2.840.113549.1.12.1.6", "RC2", 5};

    explicit PfxPassword(std::string_view utf8);

    /// Whether the AlgorithmIdentifier names this scheme and has a salt and an iteration count.
    static bool Uses(const BERCoder& algorithm, const Scheme& scheme);
    /// For an algorithm that Uses the scheme. A wrong password nearly always ends in PaddingException.
    Blob Decrypt(const BERCoder& algorithm, const Scheme& scheme, const Blob& ciphertext) const;

    /// Whether this is a MacData that verifyMac can check.
    static bool IsSha1Mac(const BERCoder& macData);
    bool verifyMac(const BERCoder& macData, const Blob& content) const;

private:
    enum class Purpose : uint8_t { Key = 1, IV = 2, Mac = 3 };

    Blob deriveKey(const Blob& salt, int32_t iterations, Purpose purpose, size_t size) const;

    Blob password_;  ///< A BMPString with its terminator.
};

}  // namespace tul
