#pragma once

#include "lib/crypto/secret_array.h"
#include "lib/crypto/stream/stream_cipher.h"

namespace tul {

/// RC4, with keys of 1 to 256 bytes. Without a key it throws InvalidKeyException.
class ARC4 final : public SoftwareCipher<IStreamCipher> {
public:
    ARC4();

    void Process(const uint8_t* in, uint8_t* out, size_t count) override;

private:
    void ExpandKey(const Blob& key) override;

    SecretArray<uint8_t, 256> permutation_{};
    SecretArray<uint8_t, 2> indices_{};
};

std::unique_ptr<IStreamCipher> CreateARC4();

}  // namespace tul
