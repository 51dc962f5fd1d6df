/*
 * Implements the keys of the two chaining MACs. The key bytes are held by the ciphers, not by the
 * key object, so the cipher has to be chosen before the bytes are set. CreateAlgorithm passes the
 * IV to CreateMAC, where the concrete key hands clones of its ciphers to the MAC.
 */
#include "lib/crypto/mac/cbc_mac_key.h"

#include "lib/crypto/mac/cipher_macs.h"

namespace tul {
namespace {

constexpr SecretKeyType kCbcType{"CBCMACKey", CreateCBCMACKey, SecretKeyType::Family::MAC};
constexpr SecretKeyType kRetailType{"RetailCFBMACKey", CreateRetailCFBMACKey, SecretKeyType::Family::MAC};

}  // namespace

void ChainingMACKey::Import(const Blob& encoded) {
    const BERCoder fields = type_.ImportFields(encoded);
    // Has to precede SetRawKey, because replacing the cipher later would lose the key bytes.
    SetBlockCipher(ParameterText(fields[0].getValue()));
    SetRawKey(fields[1].getValue());
    SetIV(fields[2].getValue());
}

Blob ChainingMACKey::Export(KeyExportType type) const {
    type_.RequireSecretExport(type);
    // Writes the fields in the order in which Import reads them.
    return ExportFields(
        *this, ber::Sequence(NameField(cipher_.Name()), ber::OctetString(GetRawKey()), ber::OctetString(GetIV())));
}

std::unique_ptr<IAlgorithm> ChainingMACKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::MAC) type_.RefuseMode();
    // Keeps in the key the very IV that the MAC starts from.
    iv_ = GetIV();
    return CreateMAC(iv_);
}

CBCMACKey::CBCMACKey() : ChainingMACKey(kCbcType, "AES") {}

std::unique_ptr<IKey> CBCMACKey::Clone() const {
    return CloneKey<LogicalException>(*this, "constructor failed");
}

void CBCMACKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Cipher) return SetBlockCipher(text);
    ChainingMACKey::SetParam(id, text);
}

void CBCMACKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Cipher) return value.assign(AsBytes(cipher_.Name()));
    ChainingMACKey::GetParam(id, value);
}

std::unique_ptr<IAlgorithm> CBCMACKey::CreateMAC(const Blob& iv) const {
    // With a clone, later changes to this key's cipher do not reach a MAC already under way.
    return tulnew<CBCMAC>(cipher_->Clone(), iv);
}

RetailCFBMACKey::RetailCFBMACKey() : ChainingMACKey(kRetailType, "DES") {}

std::unique_ptr<IKey> RetailCFBMACKey::Clone() const {
    return CloneKey<LogicalException>(*this, "constructor failed");
}

// Of a 16-byte key, DES gets the first 8 bytes and TripleDES all 16.
void RetailCFBMACKey::SetRawKey(const Blob& key) {
    const Blob firstHalf = key.slice(0, key.size() / 2);
    // Trying it on a clone keeps the two ciphers from ending up with parts of different keys.
    cipher_->Clone()->SetRawKey(firstHalf);
    // If this throws, cipher_ still has its old key. The call after it repeats one that has just
    // succeeded on the clone.
    second_->SetRawKey(key);
    cipher_->SetRawKey(firstHalf);
}

std::unique_ptr<IAlgorithm> RetailCFBMACKey::CreateMAC(const Blob& iv) const {
    return tulnew<RetailCFBMAC>(cipher_->Clone(), second_->Clone(), iv);
}

std::unique_ptr<IKey> CreateCBCMACKey() {
    return tulnew<CBCMACKey>();
}

std::unique_ptr<IKey> CreateRetailCFBMACKey() {
    return tulnew<RetailCFBMACKey>();
}

}  // namespace tul
