#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/key.h"

// What the dialogs "Check Private Key" and "Check Encrypt/Decrypt" do with a key. A library exception becomes the
// result's error.

namespace manager {

/// Both values are empty after an error.
struct RoundTrip {
    tul::Blob ciphertext = {};
    tul::Blob decrypted = {};
    std::optional<std::string> error = {};
};

struct SignatureCheck {
    /// Also there if only the verification has failed.
    tul::Blob signature = {};
    bool verified = false;
    std::optional<std::string> error = {};
};

struct HashChoice {
    const char* shownName;
    /// As HashReg knows it.
    const char* name;
};

namespace hash_choice {
inline constexpr HashChoice kSha1{"SHA1", "SHA1"};
inline constexpr HashChoice kSha256{"SHA256", "SHA256"};
inline constexpr HashChoice kMd5{"MD5", "MD5"};
inline constexpr HashChoice kMd2{"MD2", "MD2"};
inline constexpr HashChoice kNoHash{"no hash", "DummyHash"};
}  // namespace hash_choice

/// Works on a clone of the key. A family whose keys have no algorithms of their own replaces the three steps.
class PrivateKeyTest {
public:
    struct Options {
        /// With none the dialog has no such list, and the key keeps its hash.
        std::vector<HashChoice> hashes;
        bool offersEncryption = true;
        /// For a key with a PIN of its own: has the card verify it, or throws. The dialog then asks for that PIN, and
        /// its encryption group is disabled.
        std::function<void(const tul::Blob& pin)> verifySignaturePin = {};
    };

    PrivateKeyTest(const tul::IKey& key, Options options) : key_(key.Clone()), options_(std::move(options)) {}
    virtual ~PrivateKeyTest() = default;

    const Options& GetOptions() const { return options_; }

    RoundTrip EncryptDecrypt(const tul::Blob& plaintext);
    /// Verifies the PIN and gives it to the key. The reason if that fails.
    std::optional<std::string> PresentSignaturePin(const tul::Blob& pin);
    SignatureCheck SignVerify(const tul::Blob& plaintext, size_t hashIndex);

protected:
    virtual tul::Blob Encrypt(tul::IKey& key, const tul::Blob& plaintext);
    virtual tul::Blob Decrypt(tul::IKey& key, const tul::Blob& ciphertext);
    virtual tul::Blob Sign(tul::IKey& key, const tul::Blob& plaintext);

private:
    std::unique_ptr<tul::IKey> key_;
    Options options_;
};

/// For RSA keys: SHA1, MD5 and MD2.
struct TestPrivateKeyDlg : PrivateKeyTest {
    explicit TestPrivateKeyDlg(const tul::IKey& key);
};

/// Also SHA256 and no hash.
struct GeneralTestPrivateKeyDlg : PrivateKeyTest {
    explicit GeneralTestPrivateKeyDlg(const tul::IKey& key);
};

/// For elliptic-curve keys, which only sign.
struct TestPrivateECKeyDlg : PrivateKeyTest {
    enum class Hashes { All, Sha1Only };
    explicit TestPrivateECKeyDlg(const tul::IKey& key, Hashes hashes = Hashes::All);
};

/// For a key that offers only its bare card operations: no hash list. The plaintext goes into a block of the key's
/// length, 00 01 FF .. FF 00 before it unless it fills the block, and is encrypted raw; the card's block is shown
/// without that framing. What is signed is the text itself, as the card pads it, and verified as a hash.
struct RawPrivateKeyTest : PrivateKeyTest {
    explicit RawPrivateKeyTest(const tul::IKey& key) : PrivateKeyTest(key, {}) {}

protected:
    tul::Blob Encrypt(tul::IKey& key, const tul::Blob& plaintext) override;
    tul::Blob Decrypt(tul::IKey& key, const tul::Blob& ciphertext) override;
    tul::Blob Sign(tul::IKey& key, const tul::Blob& plaintext) override;
};

struct SecretKeyTrial {
    tul::Blob plaintext;
    /// "CBC" or "ECB".
    std::string mode;
    std::string padding;
    /// Eight bytes in hexadecimal, for CBC. Without them the key's vector is left as it is.
    std::string vectorDigits = {};
};

/// Sets the parameters on the key itself.
RoundTrip EncryptDecrypt(tul::IKey& key, const SecretKeyTrial& trial);

}  // namespace manager
