#pragma once

#include "lib/crypto/secret/block_cipher_key.h"

namespace tul {

/// The base of the secret keys that stay on a card. Modes and paddings work as for any BlockCipherKey, over an
/// OnCardBlockCipher; whatever would read the key throws. It and its copies must not outlive the token.
class OnCardSecretKey : public BlockCipherKey {
public:
    void Import(const Blob& /*encoded*/) override { Refuse("Import"); }
    Blob Export(KeyExportType /*type*/) const override { Refuse("Export"); }
    void SetRawKey(const Blob& /*key*/) override { Refuse("SetRawKey"); }
    Blob GetRawKey() const override { Refuse("GetRawKey"); }

    using BlockCipherKey::GetParam;
    using BlockCipherKey::SetParam;
    /// Takes KeyParam::Pin too.
    void SetParam(KeyParam id, const Blob& value) override;
    /// Usage and Kind are both KeyKind::Secret.
    int32_t GetParam(KeyParam id) const override;

    using BlockCipherKey::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

protected:
    explicit OnCardSecretKey(const char* className) : className_(className) {}

    const char* className_;
    Blob pinValue_;

private:
    [[noreturn]] void Refuse(const char* operation) const;
};

}  // namespace tul
