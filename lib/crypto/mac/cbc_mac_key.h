#pragma once

#include "lib/crypto/mac/mac_key.h"

namespace tul {

class ICBCMACKey : public IMACKey {
public:
    /// The key bytes live in the cipher and go with it.
    virtual void SetBlockCipher(std::unique_ptr<IBlockCipher> cipher) = 0;
    virtual void SetBlockCipher(std::string_view name) = 0;
    virtual IBlockCipher& GetBlockCipher() const = 0;
};

/// What the keys of CBCMAC and RetailCFBMAC share. They travel as the cipher's name, the key bytes and the IV.
class ChainingMACKey : public MACKeyWithIV<ICBCMACKey> {
public:
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;

    using MACKeyWithIV::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

    void SetBlockCipher(std::unique_ptr<IBlockCipher> cipher) override { cipher_.Set(std::move(cipher)); }
    void SetBlockCipher(std::string_view name) override { cipher_.SetByName(name); }
    IBlockCipher& GetBlockCipher() const override { return cipher_.Get(); }

protected:
    ChainingMACKey(const SecretKeyType& type, const char* defaultCipher)
        : MACKeyWithIV(type), cipher_(BlockCipherReg::CreateBlockCipher, defaultCipher) {}

    IBlockCipher& Cipher() const override { return cipher_.Get(); }
    virtual std::unique_ptr<IAlgorithm> CreateMAC(const Blob& iv) const = 0;

    Component<IBlockCipher> cipher_;
};

/// The key "CBCMAC". KeyParam::Cipher is "AES" by default.
class CBCMACKey final : public ChainingMACKey {
public:
    CBCMACKey();

    std::unique_ptr<IKey> Clone() const override;
    std::string_view GetMACName() const override { return "CBCMAC"; }

    using ChainingMACKey::GetParam;
    using ChainingMACKey::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void GetParam(KeyParam id, Blob& value) const override;

    void SetRawKey(const Blob& key) override { cipher_->SetRawKey(key); }
    Blob GetRawKey() const override { return cipher_->GetRawKey(); }

private:
    std::unique_ptr<IAlgorithm> CreateMAC(const Blob& iv) const override;
};

/// The key "RetailCFBMAC". The first cipher, "DES" by default, takes the first half of the key bytes and decides the
/// key size; the second, "TripleDES", takes all of them.
class RetailCFBMACKey final : public ChainingMACKey {
public:
    RetailCFBMACKey();

    std::unique_ptr<IKey> Clone() const override;
    std::string_view GetMACName() const override { return "RetailCFBMAC"; }

    /// A key that either cipher refuses changes neither.
    void SetRawKey(const Blob& key) override;
    Blob GetRawKey() const override { return second_->GetRawKey(); }
    IBlockCipher& GetSecondBlockCipher() const { return second_.Get(); }

private:
    size_t NewKeySize() const override { return 2 * NearestKeySize(keySize_); }
    std::unique_ptr<IAlgorithm> CreateMAC(const Blob& iv) const override;

    Component<IBlockCipher> second_{BlockCipherReg::CreateBlockCipher, "TripleDES"};
};

std::unique_ptr<IKey> CreateCBCMACKey();
std::unique_ptr<IKey> CreateRetailCFBMACKey();

}  // namespace tul
