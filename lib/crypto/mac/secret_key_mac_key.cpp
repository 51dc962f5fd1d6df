/*
 * Implements a MAC key that leaves cipher, padding and key bytes to an inner block cipher key and
 * keeps just the IV itself. BelongsToInnerKey sorts the parameters, and what it does not claim
 * goes on to MACKeyWithIV. CreateAlgorithm has the inner key make an encryptor and wraps that in a
 * SecretKeyMAC.
 */
#include "lib/crypto/mac/secret_key_mac_key.h"

#include "lib/crypto/mac/cipher_macs.h"

namespace tul {
namespace {

constexpr SecretKeyType kType{"SecretKeyMACKey", CreateSecretKeyMACKey, SecretKeyType::Family::MAC};

bool BelongsToInnerKey(KeyParam id) {
    return id == KeyParam::Cipher || id == KeyParam::Padding;
}

}  // namespace

SecretKeyMACKey::SecretKeyMACKey() : MACKeyWithIV(kType) {}

// The inner key is cloned, not shared, because each key is the sole owner of its own. If none
// exists yet, the copy starts without one too and makes its own default when needed.
SecretKeyMACKey::SecretKeyMACKey(const SecretKeyMACKey& other) : MACKeyWithIV(other) {
    // A clone is of the class of its original.
    if (other.inner_) inner_.reset(static_cast<IBlockCipherKey*>(other.inner_->Clone().release()));
}

std::unique_ptr<IKey> SecretKeyMACKey::Clone() const {
    return CloneKey<LogicalException>(*this, "constructor failed");
}

void SecretKeyMACKey::SetParam(KeyParam id, std::string_view text) {
    if (BelongsToInnerKey(id)) return GetBlockCipherKey().SetParam(id, text);
    MACKeyWithIV::SetParam(id, text);
}

void SecretKeyMACKey::GetParam(KeyParam id, Blob& value) const {
    if (BelongsToInnerKey(id)) return GetBlockCipherKey().GetParam(id, value);
    MACKeyWithIV::GetParam(id, value);
}

std::unique_ptr<IAlgorithm> SecretKeyMACKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::MAC) type_.RefuseMode();
    return tulnew<SecretKeyMAC>(Algorithm(GetBlockCipherKey(), AlgorithmMode::Encrypt), iv_, Cipher().GetBlockSize());
}

// Makes the default key on first use, even from const methods, which is why inner_ is mutable.
// After SetBlockCipherKey with null, the next call makes a default again.
IBlockCipherKey& SecretKeyMACKey::GetBlockCipherKey() const {
    if (!inner_) inner_ = tulnew<BlockCipherKey>();
    return *inner_;
}

std::unique_ptr<IKey> CreateSecretKeyMACKey() {
    return tulnew<SecretKeyMACKey>();
}

}  // namespace tul
