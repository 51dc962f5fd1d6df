/*
 * Provides the mode objects for ECB, CBC, CFB, OFB and CTR. One class serves them all: a constant
 * description supplies its name, its factory and the step functions of both directions, and the
 * public Create functions bind the class to a description. The object itself does no chaining; it
 * hands a step with cipher, padding and IV to bc::ModeEncAlg or bc::ModeDecAlg, which call the
 * step for each block.
 */
#include "lib/crypto/mode/modes.h"

#include "lib/crypto/mode/mode_alg.h"
#include "lib/crypto/without_settings.h"
#include "lib/crypto/words.h"

namespace tul {
namespace {

using Chain = std::span<uint8_t>;

// The unnamed chain is unused, so equal input blocks give equal output blocks under the same key.
void EcbEncrypt(const IBlockCipher& cipher, Chain, const uint8_t* in, uint8_t* out) {
    cipher.Encrypt(in, out);
}

void EcbDecrypt(const IBlockCipher& cipher, Chain, const uint8_t* in, uint8_t* out) {
    cipher.Decrypt(in, out);
}

// The chain doubles as work space: it takes the XOR with the plaintext, is enciphered, and then
// receives the ciphertext for the next block.
void CbcEncrypt(const IBlockCipher& cipher, Chain previous, const uint8_t* in, uint8_t* out) {
    XorBlock(previous.data(), previous.data(), in, previous.size());
    cipher.Encrypt(previous.data(), out);
    CopyBlock(previous.data(), out, previous.size());
}

// `in` must still hold the ciphertext at the last line, so `out` may not be the same buffer.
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

// Mask fills `out` before it reads `in`, so the two must be separate buffers. The feedback is the
// ciphertext in both directions: here `out`, in CfbDecrypt `in`.
void CfbEncrypt(const IBlockCipher& cipher, Chain feedback, const uint8_t* in, uint8_t* out) {
    Mask(cipher, feedback, in, out);
    CopyBlock(feedback.data(), out, feedback.size());
}

void CfbDecrypt(const IBlockCipher& cipher, Chain feedback, const uint8_t* in, uint8_t* out) {
    Mask(cipher, feedback, in, out);
    CopyBlock(feedback.data(), in, feedback.size());
}

// Overwriting the keystream with its own encipherment is what advances it; the XOR must come
// second, or the IV itself would mask the first block.
void OfbStep(const IBlockCipher& cipher, Chain keystream, const uint8_t* in, uint8_t* out) {
    cipher.Encrypt(keystream.data(), keystream.data());
    XorBlock(out, keystream.data(), in, keystream.size());
}

// The counter is used first and raised afterwards, so the IV is the counter of the first block.
// The carry runs from the last byte forwards: 01 FF FF becomes 02 00 00.
void CtrStep(const IBlockCipher& cipher, Chain counter, const uint8_t* in, uint8_t* out) {
    Mask(cipher, counter, in, out);
    for (auto byte = counter.rbegin(); byte != counter.rend(); ++byte) {
        if (++*byte != 0) break;
    }
}

// To add a mode, write its steps, a constant of this type and a Create function.
struct ModeDescription {
    const char* className;
    Factory<IBlockCipherMode> create;
    bc::Chaining encryption;
    bc::Chaining decryption;
};

// The false marks ECB as having no IV, so its encryptor puts none out and its decryptor treats the
// first block as data. The other modes rely on the default, true.
constexpr ModeDescription kEcb{
    "ECBMode", CreateECBMode, {"ECBEncAlg", EcbEncrypt, false}, {"ECBDecAlg", EcbDecrypt, false}};
constexpr ModeDescription kCbc{"CBCMode", CreateCBCMode, {"CBCEncAlg", CbcEncrypt}, {"CBCDecAlg", CbcDecrypt}};
constexpr ModeDescription kCfb{"CFBMode", CreateCFBMode, {"CFBEncAlg", CfbEncrypt}, {"CFBDecAlg", CfbDecrypt}};
constexpr ModeDescription kOfb{"OFBMode", CreateOFBMode, {"OFBEncAlg", OfbStep}, {"OFBDecAlg", OfbStep}};
constexpr ModeDescription kCtr{"CTRMode", CreateCTRMode, {"CTREncAlg", CtrStep}, {"CTRDecAlg", CtrStep}};

class BlockCipherMode final : public WithoutSettings<IBlockCipherMode> {
public:
    explicit BlockCipherMode(const ModeDescription& mode)
        : WithoutSettings({.className = mode.className, .parameterText = "bad parameter"}), mode_(mode) {}

    // The description is all that an object holds, so a newly created one equals a copy.
    std::unique_ptr<IBlockCipherMode> Clone() const override { return mode_.create(); }

    // There is no state to restore, so only an empty one is accepted.
    void Import(const Blob& state) override {
        if (!state.empty()) throw AlgorithmException("bad data size", WhereText(mode_.className, "import"));
    }

    std::unique_ptr<IAlgorithm> CreateEncAlg(std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding,
                                             const Blob& iv) const override {
        // This must be computed before `cipher` is moved away in the next line. With a 16-byte
        // block, an empty IV becomes 16 zeros, while one of 8 bytes passes through and is refused
        // by the encryptor's constructor.
        const Blob start = iv.empty() ? Blob(cipher->GetBlockSize()) : iv;
        return tulnew<bc::ModeEncAlg>(mode_.encryption, std::move(cipher), std::move(padding), start);
    }

    std::unique_ptr<IAlgorithm> CreateDecAlg(std::unique_ptr<IBlockCipher> cipher,
                                             std::unique_ptr<IPadding> padding) const override {
        return tulnew<bc::ModeDecAlg>(mode_.decryption, std::move(cipher), std::move(padding));
    }

    Factory<IBlockCipherMode> GetCreatePointer() const override { return mode_.create; }

private:
    // A reference, so the description must outlive the object; the constants above do, having
    // static storage.
    const ModeDescription& mode_;
};

}  // namespace

std::unique_ptr<IBlockCipherMode> CreateECBMode() {
    return tulnew<BlockCipherMode>(kEcb);
}

std::unique_ptr<IBlockCipherMode> CreateCBCMode() {
    return tulnew<BlockCipherMode>(kCbc);
}

std::unique_ptr<IBlockCipherMode> CreateCFBMode() {
    return tulnew<BlockCipherMode>(kCfb);
}

std::unique_ptr<IBlockCipherMode> CreateOFBMode() {
    return tulnew<BlockCipherMode>(kOfb);
}

std::unique_ptr<IBlockCipherMode> CreateCTRMode() {
    return tulnew<BlockCipherMode>(kCtr);
}

}  // namespace tul
