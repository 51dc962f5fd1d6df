#pragma once

#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/secret/basic_secret_key.h"

namespace tul {

/// A key that creates algorithms for AlgorithmMode::MAC only.
class IMACKey : public ISecretKey {
public:
    /// The name of the key's type in KeyReg.
    virtual std::string_view GetMACName() const = 0;
};

/// A MAC key over a block cipher, with KeyParam::IV. Choose the cipher before the key bytes and the IV.
template <class Interface>
class MACKeyWithIV : public BasicSecretKey<Interface> {
    using Base = BasicSecretKey<Interface>;

public:
    using Base::GetParam;
    using Base::SetParam;

    void SetParam(KeyParam id, const Blob& value) override {
        if (id == KeyParam::IV) return SetIV(value);
        Base::SetParam(id, value);
    }

    void GetParam(KeyParam id, Blob& value) const override {
        if (id == KeyParam::IV) return value.assign(GetIV());
        Base::GetParam(id, value);
    }

    /// Exactly one block, else an InvalidKeyException. Unlike an encryption, a MAC does not use the IV up.
    void SetIV(const Blob& iv) {
        if (iv.size() != Cipher().GetBlockSize()) {
            throw InvalidKeyException("bad size", WhereText(this->type_.className, "SetIV"));
        }
        iv_ = iv;
    }

    /// Cut to a block of the present cipher, or filled up with zeros.
    Blob GetIV() const {
        Blob iv = iv_;
        iv.resize(Cipher().GetBlockSize());
        return iv;
    }

protected:
    using Base::Base;

    /// The cipher that decides the sizes of key and IV.
    virtual IBlockCipher& Cipher() const = 0;
    size_t NearestKeySize(size_t requested) const override { return Cipher().GetKeySize(requested); }

    mutable Blob iv_;
};

}  // namespace tul
