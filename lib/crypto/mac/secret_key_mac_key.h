#pragma once

#include "lib/crypto/mac/mac_key.h"
#include "lib/crypto/secret/block_cipher_key.h"

namespace tul {

class ISecretKeyMACKey : public IMACKey {
public:
    /// The inner key, which holds the key bytes; by default a new BlockCipherKey.
    virtual void SetBlockCipherKey(std::unique_ptr<IBlockCipherKey> key) = 0;
    virtual IBlockCipherKey& GetBlockCipherKey() const = 0;
    /// Chooses the inner key's cipher.
    virtual void SetBlockCipher(std::string_view name) = 0;
};

/// The key "SecretKeyMAC". KeyParam::Cipher, Padding and RawKey are those of the inner key; the IV is its own.
/// It has no exported form: Export gives nothing, and Import ignores its input.
class SecretKeyMACKey final : public MACKeyWithIV<ISecretKeyMACKey> {
public:
    SecretKeyMACKey();
    SecretKeyMACKey(const SecretKeyMACKey& other);

    std::unique_ptr<IKey> Clone() const override;
    void Import(const Blob&) override {}
    Blob Export(KeyExportType) const override { return {}; }
    std::string_view GetMACName() const override { return "SecretKeyMAC"; }

    using MACKeyWithIV::CreateAlgorithm;
    using MACKeyWithIV::GetParam;
    using MACKeyWithIV::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void GetParam(KeyParam id, Blob& value) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

    void SetBlockCipherKey(std::unique_ptr<IBlockCipherKey> key) override { inner_ = std::move(key); }
    IBlockCipherKey& GetBlockCipherKey() const override;
    void SetBlockCipher(std::string_view name) override { SetParam(KeyParam::Cipher, name); }
    void SetRawKey(const Blob& key) override { GetBlockCipherKey().SetParam(KeyParam::RawKey, key); }
    Blob GetRawKey() const override { return GetBlockCipherKey().GetBlobParam(KeyParam::RawKey); }

private:
    IBlockCipher& Cipher() const override { return GetBlockCipherKey().GetBlockCipher(); }
    void InstallNewKey(const Blob& key) override { Cipher().SetRawKey(key); }

    mutable std::unique_ptr<IBlockCipherKey> inner_;
};

std::unique_ptr<IKey> CreateSecretKeyMACKey();

}  // namespace tul
