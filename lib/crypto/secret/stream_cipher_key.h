#pragma once

#include "lib/crypto/secret/basic_secret_key.h"
#include "lib/crypto/stream/stream_cipher.h"

namespace tul {

class IStreamCipherKey : public ISecretKey {
public:
    /// "ARC4" by default. The key bytes live in the cipher and go with it.
    virtual void SetStreamCipher(std::unique_ptr<IStreamCipher> cipher) = 0;
    virtual IStreamCipher& GetStreamCipher() const = 0;
};

/// The key "StreamCipher". Every algorithm that it creates starts at the beginning of the same keystream.
class StreamCipherKey final : public BasicSecretKey<IStreamCipherKey> {
public:
    StreamCipherKey();

    std::unique_ptr<IKey> Clone() const override;
    /// A wrong structure changes nothing; after a later failure the parts before it are imported.
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;

    using BasicSecretKey::CreateAlgorithm;
    using BasicSecretKey::GetParam;
    using BasicSecretKey::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void GetParam(KeyParam id, Blob& value) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

    void SetStreamCipher(std::unique_ptr<IStreamCipher> cipher) override { cipher_.Set(std::move(cipher)); }
    IStreamCipher& GetStreamCipher() const override { return cipher_.Get(); }
    void SetRawKey(const Blob& key) override { cipher_->SetRawKey(key); }
    Blob GetRawKey() const override { return cipher_->GetRawKey(); }

private:
    size_t NearestKeySize(size_t requested) const override { return cipher_->GetKeySize(requested); }

    Component<IStreamCipher> cipher_{StreamCipherReg::CreateStreamCipher, "ARC4"};
};

std::unique_ptr<IKey> CreateStreamCipherKey();

}  // namespace tul
