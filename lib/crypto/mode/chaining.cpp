/*
 * Defines the block steps of five chaining modes and the tables that pair them with class names. A
 * step turns one input block into one output block and leaves in the chain what the next block
 * needs, so blocks must pass in order. ECB ignores its chain, which may therefore be empty; the
 * other steps take the block size from the chain's length.
 */
#include "lib/crypto/mode/chaining.h"

#include "lib/crypto/words.h"

namespace tul::bc {
namespace {

using Chain = std::span<uint8_t>;

void EcbEncrypt(const IBlockCipher& cipher, Chain, const uint8_t* in, uint8_t* out) {
    cipher.Encrypt(in, out);
}

void EcbDecrypt(const IBlockCipher& cipher, Chain, const uint8_t* in, uint8_t* out) {
    cipher.Decrypt(in, out);
}

void CbcEncrypt(const IBlockCipher& cipher, Chain previous, const uint8_t* in, uint8_t* out) {
    XorBlock(previous.data(), previous.data(), in, previous.size());
    cipher.Encrypt(previous.data(), out);
    CopyBlock(previous.data(), out, previous.size());
}

// The chain must become the ciphertext block, which is read from `in` after `out` has been
// written. The two buffers must therefore not overlap.
void CbcDecrypt(const IBlockCipher& cipher, Chain previous, const uint8_t* in, uint8_t* out) {
    cipher.Decrypt(in, out);
    XorBlock(out, out, previous.data(), previous.size());
    CopyBlock(previous.data(), in, previous.size());
}

/// Masks the input with the enciphered `source`.
void Mask(const IBlockCipher& cipher, Chain source, const uint8_t* in, uint8_t* out) {
    cipher.Encrypt(source.data(), out);
    XorBlock(out, out, in, source.size());
}

void CfbEncrypt(const IBlockCipher& cipher, Chain feedback, const uint8_t* in, uint8_t* out) {
    Mask(cipher, feedback, in, out);
    CopyBlock(feedback.data(), out, feedback.size());
}

// Decryption also runs the cipher forwards, since it has to rebuild the same mask; what feeds back
// is the ciphertext, here the input.
void CfbDecrypt(const IBlockCipher& cipher, Chain feedback, const uint8_t* in, uint8_t* out) {
    Mask(cipher, feedback, in, out);
    CopyBlock(feedback.data(), in, feedback.size());
}

// The keystream is enciphered in place and does not depend on the data, so one step serves both
// directions.
void OfbStep(const IBlockCipher& cipher, Chain keystream, const uint8_t* in, uint8_t* out) {
    cipher.Encrypt(keystream.data(), keystream.data());
    XorBlock(out, keystream.data(), in, keystream.size());
}

// The counter is big-endian: 00 FF becomes 01 00, as the loop goes on to the next byte only while
// a byte wraps to 0. A counter of all FF wraps to all zeros.
void CtrStep(const IBlockCipher& cipher, Chain counter, const uint8_t* in, uint8_t* out) {
    Mask(cipher, counter, in, out);
    for (auto byte = counter.rbegin(); byte != counter.rend(); ++byte) {
        if (++*byte != 0) break;
    }
}

}  // namespace

// The extern declaration in the header gives these constants external linkage. Without it, const
// would keep them local to this file, and the templates that take them as arguments could not
// refer to them.
const ModeDescription kEcb{"ECBMode", {"ECBEncAlg", EcbEncrypt, false}, {"ECBDecAlg", EcbDecrypt, false}};
const ModeDescription kCbc{"CBCMode", {"CBCEncAlg", CbcEncrypt}, {"CBCDecAlg", CbcDecrypt}};
const ModeDescription kCfb{"CFBMode", {"CFBEncAlg", CfbEncrypt}, {"CFBDecAlg", CfbDecrypt}};
const ModeDescription kOfb{"OFBMode", {"OFBEncAlg", OfbStep}, {"OFBDecAlg", OfbStep}};
const ModeDescription kCtr{"CTRMode", {"CTREncAlg", CtrStep}, {"CTRDecAlg", CtrStep}};

}  // namespace tul::bc
