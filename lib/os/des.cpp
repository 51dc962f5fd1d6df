/*
 * Builds a library key for each call and runs DES or TripleDES in ECB or CBC mode; both MACs are
 * cut from the CBC encryption. The library's padding is switched off, so data must already be
 * whole blocks, for example through Pad or ZeroPad.
 */
#include "lib/os/des.h"

#include "lib/core/key.h"

namespace tul::des {
namespace {

constexpr size_t kSingleKeySize = 8;

Key MakeKey(const Blob& value, std::string_view mode) {
    Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, value.size() == kSingleKeySize ? "DES" : "TripleDES");
    key.SetParam(KeyParam::Mode, mode);
    key.SetParam(KeyParam::Padding, "NOPAD");
    key.SetParam(KeyParam::RawKey, value);
    return key;
}

}  // namespace

Blob Pad(Blob data) {
    data.push_back(0x80);
    // The 80 is counted before rounding up: 5 bytes become 8, but 8 bytes become 16.
    data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
    return data;
}

Blob ZeroPad(Blob data) {
    data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
    return data;
}

Blob EncryptEcb(const Blob& key, const Blob& blocks) {
    return Algorithm(MakeKey(key, "ECB"), AlgorithmMode::Encrypt).Process(blocks);
}

Blob EncryptCbc(const Blob& key, const Blob& blocks, const Blob& iv) {
    Key cbc = MakeKey(key, "CBC");
    cbc.SetParam(KeyParam::IV, iv.empty() ? Blob(kBlockSize) : iv);
    // The library puts the IV in front of the ciphertext; without the slice, CbcMac would cut at
    // the wrong place.
    return Algorithm(cbc, AlgorithmMode::Encrypt).Process(blocks).slice(kBlockSize);
}

Blob DecryptEcb(const Blob& key, const Blob& blocks) {
    return Algorithm(MakeKey(key, "ECB"), AlgorithmMode::Decrypt).Process(blocks);
}

// The library's CBC decryption takes its first block as the chaining value.
Blob DecryptCbc(const Blob& key, const Blob& blocks, const Blob& iv) {
    return Algorithm(MakeKey(key, "CBC"), AlgorithmMode::Decrypt)
        .Process((iv.empty() ? Blob(kBlockSize) : iv) + blocks);
}

Blob CbcMac(const Blob& key, const Blob& blocks, const Blob& iv) {
    return EncryptCbc(key, blocks, iv).slice(blocks.size() - kBlockSize);
}

Blob RetailMac(const Blob& key, const Blob& blocks, const Blob& iv) {
    const size_t last = blocks.size() - kBlockSize;
    // Of 24 bytes, the first 16 are chained here and their MAC is the IV for the last 8. A single
    // block has nothing to chain and starts from the caller's IV.
    const Blob chain = last == 0 ? iv : CbcMac(key.slice(0, kSingleKeySize), blocks.slice(0, last), iv);
    return CbcMac(key, blocks.slice(last), chain);
}

}  // namespace tul::des
