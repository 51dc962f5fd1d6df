#pragma once

#include "lib/crypto/mode/block_cipher_mode.h"
#include "lib/crypto/secret/basic_secret_key.h"

namespace tul {

class IBlockCipherKey : public ISecretKey {
public:
    /// "PKCS5" by default, also in ECB.
    virtual void SetPadding(std::unique_ptr<IPadding> padding) = 0;
    virtual IPadding& GetPadding() const = 0;

    /// "AES" by default. The key bytes live in the cipher and go with it.
    virtual void SetBlockCipher(std::unique_ptr<IBlockCipher> cipher) = 0;
    virtual IBlockCipher& GetBlockCipher() const = 0;

    /// "CBC" by default.
    virtual void SetMode(std::unique_ptr<IBlockCipherMode> mode) = 0;
    virtual IBlockCipherMode& GetMode() const = 0;
};

/// The key "BlockCipher": a cipher, a mode, a padding and an IV, set through KeyParam::Cipher to EffectiveKeyLength.
/// Choose the cipher first, then the key bytes and the IV. See IBlockCipherMode for the form of the ciphertext.
///
/// Keys on cards derive from it and bring a cipher that sends each block to the card. All operations here reach the
/// components through the virtual getters.
class BlockCipherKey : public BasicSecretKey<IBlockCipherKey> {
public:
    BlockCipherKey();
    /// Clones the components; any failure in that is an InvalidKeyException.
    BlockCipherKey(const BlockCipherKey& other);

    std::unique_ptr<IKey> Clone() const override;
    /// A wrong structure changes nothing; after a later failure the parts before it are imported.
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    using BasicSecretKey::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    /// Uses up the IV: the next encryption starts from zeros unless a new IV is set.
    virtual std::unique_ptr<IAlgorithm> CreateEncAlg() const;
    /// Ignores the IV: the algorithm takes it from its input.
    virtual std::unique_ptr<IAlgorithm> CreateDecAlg() const;

    void SetPadding(std::unique_ptr<IPadding> padding) override { padding_.Set(std::move(padding)); }
    IPadding& GetPadding() const override { return padding_.Get(); }
    void SetBlockCipher(std::unique_ptr<IBlockCipher> cipher) override { cipher_.Set(std::move(cipher)); }
    IBlockCipher& GetBlockCipher() const override { return cipher_.Get(); }
    void SetMode(std::unique_ptr<IBlockCipherMode> mode) override { mode_.Set(std::move(mode)); }
    IBlockCipherMode& GetMode() const override { return mode_.Get(); }

    void SetRawKey(const Blob& key) override { GetBlockCipher().SetRawKey(key); }
    Blob GetRawKey() const override { return GetBlockCipher().GetRawKey(); }

    /// Exactly one block of the present cipher, else an InvalidKeyException.
    void SetIV(const Blob& iv);

protected:
    /// For a subclass whose GetBlockCipher supplies a cipher of its own on first use.
    Component<IBlockCipher>& CipherComponent() const { return cipher_; }

private:
    size_t NearestKeySize(size_t requested) const override { return GetBlockCipher().GetKeySize(requested); }
    void InstallNewKey(const Blob& key) override { GetBlockCipher().SetRawKey(key); }

    Component<IPadding> padding_{PaddingReg::CreatePadding, "PKCS5"};
    Component<IBlockCipherMode> mode_{BlockCipherModeReg::CreateBlockCipherMode, "CBC"};
    mutable Component<IBlockCipher> cipher_{BlockCipherReg::CreateBlockCipher, "AES"};
    mutable Blob iv_;
};

std::unique_ptr<IKey> CreateBlockCipherKey();

}  // namespace tul
