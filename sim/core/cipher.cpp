#include "sim/core/cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "sim/core/openssl.h"
#include "sim/core/status.h"

namespace sim {
namespace {

constexpr size_t kTripleDesKeySize = 24;

Bytes Run(Cipher cipher, const std::string& mode, Direction direction, ByteView key, ByteView data, ByteView iv) {
    Require(IsKeySize(cipher, key.size()), sw::WrongLength);
    // Repeating a short key gives DES and two-key TripleDES without OpenSSL's legacy provider.
    Bytes fullKey = Join({key, key, key});
    fullKey.resize(cipher == Cipher::Des ? kTripleDesKeySize : key.size());
    Bytes fullIv = Join({iv});
    fullIv.resize(EVP_MAX_IV_LENGTH);

    const std::string name = (cipher == Cipher::Des ? "DES-EDE3" : "AES-" + std::to_string(key.size() * 8)) + mode;
    const Owned<EVP_CIPHER, EVP_CIPHER_free> algorithm(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
    CheckOpenSsl(algorithm && EVP_CipherInit_ex2(context.get(), algorithm.get(), fullKey.data(), fullIv.data(),
                                                 direction == Direction::Encrypt, nullptr));
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    const auto blockSize = static_cast<size_t>(EVP_CIPHER_get_block_size(algorithm.get()));
    Require(!data.empty() && data.size() % blockSize == 0, sw::WrongLength);

    Bytes output(data.size());
    int written = 0;
    CheckOpenSsl(EVP_CipherUpdate(context.get(), output.data(), &written, data.data(), static_cast<int>(data.size())));
    return output;
}

Bytes LastBlock(ByteView blocks) {
    return Join({blocks.last(kDesBlockSize)});
}

}  // namespace

bool IsKeySize(Cipher cipher, size_t size) {
    return size == 16 || size == 24 || size == (cipher == Cipher::Des ? 8U : 32U);
}

Bytes Ecb(Cipher cipher, Direction direction, ByteView key, ByteView data) {
    return Run(cipher, "-ECB", direction, key, data, {});
}

Bytes Cbc(Cipher cipher, Direction direction, ByteView key, ByteView data, ByteView iv) {
    return Run(cipher, "-CBC", direction, key, data, iv);
}

Bytes Pad(ByteView data) {
    Bytes padded = Join({data, Bytes{0x80}});
    while (padded.size() % kDesBlockSize != 0) padded.push_back(0);
    return padded;
}

Bytes Unpad(ByteView padded) {
    const auto end = std::find_if(padded.rbegin(), padded.rend(), [](uint8_t byte) { return byte != 0; });
    Require(end != padded.rend() && *end == 0x80, sw::WrongData);
    return {padded.begin(), end.base() - 1};
}

Bytes FullMac(ByteView key, ByteView data, ByteView iv) {
    return LastBlock(Cbc(Cipher::Des, Direction::Encrypt, key, Pad(data), iv));
}

Bytes RetailMac(ByteView key, ByteView data, ByteView iv) {
    const ByteView left = key.first(kDesBlockSize);
    const ByteView right = key.last(kDesBlockSize);
    const Bytes chained = FullMac(left, data, iv);
    return Ecb(Cipher::Des, Direction::Encrypt, left, Ecb(Cipher::Des, Direction::Decrypt, right, chained));
}

Bytes RandomBytes(size_t count) {
    Bytes bytes(count);
    CheckOpenSsl(RAND_bytes(bytes.data(), static_cast<int>(count)) == 1);
    return bytes;
}

}  // namespace sim
