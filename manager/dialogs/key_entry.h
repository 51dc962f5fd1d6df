#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "lib/cards/token/key_limits.h"
#include "lib/core/blob.h"

namespace manager {

/// An algorithm or a cipher, with its key lengths in bits or its curves.
struct KeyAlgorithmChoice {
    std::string name;
    std::vector<std::string> parameters;

    bool operator==(const KeyAlgorithmChoice&) const = default;
};
using KeyAlgorithmTable = std::vector<KeyAlgorithmChoice>;

/// What the key-pair dialog offers for cards that make RSA keys of 1024 and 2048 bits alone.
inline KeyAlgorithmTable Rsa1024Or2048() {
    return {{"RSA", {"1024", "2048"}}};
}

/// Key sizes in bits as the key-pair dialog lists them.
std::vector<std::string> SizeTexts(std::span<const size_t> sizes);

/// What the key-pair dialog offers for a token with those limits: "RSA" and "ECC" with their offered sizes, in the
/// limits' order. An algorithm without offered sizes is not listed.
KeyAlgorithmTable OfferedKeyPairs(const tul::KeyLimits& limits);

/// Two lists: the names of the table, and the parameters of the selected name.
struct KeyPairRequest {
    KeyAlgorithmTable table;
    std::string caption = "Algorithm";
    /// The names are phrases, which are shown translated, and choosing another leaves the second list as it is.
    bool namesArePurposes = false;

    /// For tokens with one algorithm, where the first list tells what the key is for.
    static KeyPairRequest ForPurposes(std::string caption, const std::vector<std::string>& purposes,
                                      const std::vector<std::string>& lengths);
};

/// The texts are the table's own.
struct KeyChoice {
    size_t index = 0;
    std::string name = {};
    /// Empty if the row has none.
    std::string parameter = {};
};

struct SecretKeyCipher {
    std::string shownName;
    /// As tokens know it.
    std::string name;
    /// In bytes.
    std::vector<size_t> keySizes;
};

struct SecretKeyRequest {
    std::string title;
    std::vector<SecretKeyCipher> ciphers;
};

/// Offers "TripleDES" and "DES".
struct SecretKeyDlg : SecretKeyRequest {
    SecretKeyDlg();
};

/// Offers "TripleDES" and "AES" with the sizes that the limits offer, for a card that keeps both.
struct FtSecretKeyDlg : SecretKeyRequest {
    explicit FtSecretKeyDlg(const tul::KeyLimits& limits);
};

/// Offers "TripleDES" alone.
struct UpdateSecretKeyDlg : SecretKeyRequest {
    UpdateSecretKeyDlg();
};

struct SecretKeyEntry {
    std::string cipher;
    tul::Blob key;
};

/// Throws a tul::Exception, with an English text for the user, unless the digits are a key for the cipher.
SecretKeyEntry ParseSecretKey(const SecretKeyCipher& cipher, const tul::Blob& digits);

}  // namespace manager
