/*
 * Tests the block cipher modes through Algorithm and, for IV sizes and failing ciphers, through
 * the objects that the mode registry creates. Encryption puts the IV in front of its output,
 * except in ECB, and decryption expects it there. With padding, a decryptor holds back its last
 * block until Finalize, as only then is it known to carry the padding. Many tests depend on this
 * split between bytes written, bytes available and bytes still held.
 */
#include <botan/cipher_mode.h>

#include "lib/crypto/block/software_block_cipher.h"
#include "lib/crypto/mode/block_cipher_mode.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::FailureOf;
using test::Noise;
using test::ProcessInOddPieces;
using Modes = test::SymmetricFixture;

constexpr auto kEncrypt = AlgorithmMode::Encrypt, kDecrypt = AlgorithmMode::Decrypt;

Key ModeKey(const char* mode, const char* padding, const char* cipher = "DES", const Blob& bytes = Noise(8)) {
    Key key = test::CipherKey("BlockCipher", cipher, bytes);
    key.SetParam(KeyParam::Mode, mode);
    key.SetParam(KeyParam::Padding, padding);
    return key;
}

// Returns the enciphered bytes without the IV and adds no padding, so the caller must supply both.
Blob EncryptWithBotan(const std::string& name, const Blob& key, const Blob& iv, const Blob& plain) {
    const auto mode = Botan::Cipher_Mode::create_or_throw(name, Botan::ENCRYPTION);
    mode->set_key(key.data(), key.size());
    mode->start(iv.data(), iv.size());
    Botan::secure_vector<uint8_t> data(plain.begin(), plain.end());
    mode->finish(data);
    return Blob(data.begin(), data.end());
}

TEST_F(Modes, GiveTheVectorsOfSp80038aBehindTheIV) {
    constexpr auto kIV = "000102030405060708090a0b0c0d0e0f";
    const Blob plain = hex2blob("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    // CFB and OFB share their first 16 enciphered bytes, because both combine the first block with
    // the enciphered IV; they part from the second block on.
    const struct {
        const char *mode, *iv, *enciphered;
    } vectors[] = {
        {"ECB", "", "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
        {"CBC", kIV, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {"CFB", kIV, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
        {"OFB", kIV, "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"},
        {"CTR", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"},
    };
    for (const auto& vector : vectors) {
        Key key = ModeKey(vector.mode, "NOPAD", "AES", hex2blob("2b7e151628aed2a6abf7158809cf4f3c"));
        if (*vector.iv) key.SetParam(KeyParam::IV, hex2blob(vector.iv));
        const Blob expected = hex2blob(vector.iv) + hex2blob(vector.enciphered);
        // The incomplete block at the end is dropped in both directions.
        EXPECT_EQ(Algorithm(key, kEncrypt).Process(plain + Noise(5)), expected) << vector.mode;
        EXPECT_EQ(Algorithm(key, kDecrypt).Process(expected + Noise(5)), plain) << vector.mode;
    }
}

TEST_F(Modes, AgreeWithAnotherLibraryOnPaddedMessagesAcrossChunks) {
    const struct {
        const char* name;
        std::string botanName;
        size_t blockSize;
    } ciphers[] = {{"AES", "AES-192", 16}, {"TripleDES", "TripleDES", 8}};
    for (const auto& cipher : ciphers) {
        const std::string& name = cipher.botanName;
        const std::pair<const char*, std::string> modes[] = {{"CBC", name + "/CBC/NoPadding"},
                                                             {"CFB", name + "/CFB"},
                                                             {"OFB", "OFB(" + name + ")"},
                                                             {"CTR", "CTR-BE(" + name + ")"}};
        for (const auto& [mode, botanMode] : modes) {
            // The sizes lie around block borders and the 32768-byte chunk. With the IV in front,
            // 32752 bytes fill a chunk exactly for AES (16 + 32752) and 32760 for TripleDES (8 +
            // 32760); 70001 bytes span more than two chunks.
            for (const size_t size : {0u, 1u, 15u, 16u, 32751u, 32752u, 32760u, 32768u, 70001u}) {
                SCOPED_TRACE(botanMode + ", " + std::to_string(size));
                // With this IV the counter wraps at once.
                const Blob plain = Noise(size), keyBytes = Noise(24), iv(cipher.blockSize, 0xFF);
                // Ranges from 1 to the block size and is never 0: for AES, 15 bytes get one byte
                // of value 1, and 16 bytes get sixteen of value 16.
                const size_t padding = cipher.blockSize - size % cipher.blockSize;
                const Blob expected = iv + EncryptWithBotan(botanMode, keyBytes, iv,
                                                            plain + Blob(padding, static_cast<uint8_t>(padding)));

                Key key = ModeKey(mode, "PKCS5", cipher.name, keyBytes);
                key.SetParam(KeyParam::IV, iv);
                // Both objects work from the same key, yet the decryptor takes its IV from the
                // front of the data.
                Algorithm encryption(key, kEncrypt), decryption(key, kDecrypt);
                ASSERT_TRUE(ProcessInOddPieces(encryption, plain, /*readEarly=*/true) == expected);
                ASSERT_TRUE(ProcessInOddPieces(decryption, expected, /*readEarly=*/true) == plain);
            }
        }
    }
}

TEST_F(Modes, DecryptorWithholdsItsLastBlockAndSurvivesAnEarlyFinalize) {
    const Key key = ModeKey("CBC", "PKCS5");
    const Blob plain = Noise(21), enciphered = Algorithm(key, kEncrypt).Process(plain);
    Algorithm decryption(key, kDecrypt);
    // The 21 bytes are padded to 24 and follow an 8-byte IV, 32 in all. The first piece is the IV
    // alone, the second ends in the middle of a block; neither can be finished, and the refusal
    // must keep what was written.
    for (const Blob& notEnough : {enciphered.slice(0, 8), enciphered.slice(8, 12)}) {
        decryption.Write(notEnough);
        EXPECT_EQ(FailureOf<AlgorithmException>([&] { decryption.Finalize(); }),
                  "CBCDecAlg::Finalize: bad input format");
    }
    decryption.Write(enciphered.slice(20));
    // All three blocks have arrived, but only two are handed out, because the third may hold
    // padding. Finalize then adds its 5 bytes of text.
    EXPECT_EQ(decryption.GetAvailableSize(), 16u);
    decryption.Finalize();
    EXPECT_EQ(decryption.Process({}), plain);
}

TEST_F(Modes, WrongPaddingLeavesTheLastBlockUnread) {
    // The last byte claims two bytes of padding, but the one before it is 01 and not 02, so PKCS5
    // must refuse the block.
    const Blob enciphered = Algorithm(ModeKey("ECB", "NOPAD"), kEncrypt).Process(hex2blob("4142434445460102"));
    Algorithm decryption(ModeKey("ECB", "PKCS5"), kDecrypt);
    EXPECT_EQ(FailureOf<PaddingException>([&] { decryption.Process(enciphered); }), "PKCS5Pad::Unpad: padding error");
    // After the error the decryptor is not final, and the held block does not become readable
    // either.
    EXPECT_EQ(decryption.GetStatus(), AlgorithmStatus::Open);
    EXPECT_EQ(decryption.GetAvailableSize(), 0u);
}

TEST_F(Modes, RefuseWholeBlocksAfterFinalize) {
    Algorithm encryption(ModeKey("OFB", "ISO"), kEncrypt);
    // 8 bytes of IV, 16 of message and a full block of ISO padding make 32.
    EXPECT_EQ(encryption.Process(Noise(16)).size(), 32u);
    EXPECT_EQ(encryption.Process({}), Blob());
    // Seven bytes are only buffered, so this write passes even after the end. The refusal comes
    // when a block has to be processed: by Finalize, or by the eighth byte.
    encryption.Write(Noise(7));
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryption.Finalize(); }), "OFBEncAlg::writeLastBlock: is final");
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryption.Write(Noise(1)); }), "OFBEncAlg::writeBlock: is final");
}

TEST_F(Modes, RefuseWhatTheyCannotUse) {
    // DES has 8-byte blocks, so the 16-byte IV is too long for a mode that uses one; ECB accepts
    // the call all the same.
    const auto encryptWithIV = [](const char* mode) {
        BlockCipherModeReg::CreateBlockCipherMode(mode)->CreateEncAlg(BlockCipherReg::CreateBlockCipher("DES"),
                                                                      PaddingReg::CreatePadding("ISO"), Blob(16));
    };
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryptWithIV("CFB"); }), "CFBEncAlg::CFBEncAlg: bad iv size");
    EXPECT_NO_THROW(encryptWithIV("ECB"));
    EXPECT_THROW(Algorithm(ModeKey("ECB", "X509"), kEncrypt).Finalize(), AlgorithmException);

    const auto mode = BlockCipherModeReg::CreateBlockCipherMode("CTR");
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { mode->Import({0}); }), "CTRMode::import: bad data size");
    EXPECT_EQ(FailureOf<InvalidAlgorithmParameterException>([&] { mode->GetParam(KeyParam::Mode); }),
              "CTRMode::GetParam: bad parameter");
}

TEST_F(Modes, NameTheirClassInEachRefusal) {
    for (const std::string mode : {"ECB", "CBC", "CFB", "OFB", "CTR"}) {
        SCOPED_TRACE(mode);
        const std::string enc = mode + "EncAlg::", dec = mode + "DecAlg::";
        Algorithm encryption(ModeKey(mode.c_str(), "PKCS5"), kEncrypt);
        encryption.Write(Noise(3));
        encryption.Finalize();
        EXPECT_EQ(encryption.GetStatus(), AlgorithmStatus::Finalized);
        encryption.Write(Noise(3));
        EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryption.Finalize(); }), enc + "writeLastBlock: is final");
        // The three bytes from the refused Finalize are still buffered, so five more complete a
        // block and reach writeBlock.
        EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryption.Write(Noise(5)); }), enc + "writeBlock: is final");

        Algorithm decryption(ModeKey(mode.c_str(), "PKCS5"), kDecrypt);
        const Blob iv = mode == "ECB" ? Blob() : Noise(8, 2);
        // The IV alone, or nothing at all in ECB, is no padded message, since padding always
        // leaves at least one block.
        decryption.Write(iv);
        EXPECT_EQ(FailureOf<AlgorithmException>([&] { decryption.Finalize(); }), dec + "Finalize: bad input format");
        EXPECT_EQ(decryption.GetStatus(), AlgorithmStatus::Open);

        Algorithm withoutPadding(ModeKey(mode.c_str(), "NOPAD"), kDecrypt);
        withoutPadding.Write(iv + Noise(8, 3));
        withoutPadding.Finalize();
        withoutPadding.Finalize();
        EXPECT_EQ(withoutPadding.GetStatus(), AlgorithmStatus::Finalized);
        // Without padding the whole block is output, and the second Finalize changes nothing.
        EXPECT_EQ(withoutPadding.GetAvailableSize(), 8u);
        EXPECT_EQ(FailureOf<AlgorithmException>([&] { withoutPadding.Write(Noise(8)); }), dec + "writeBlock: is final");
        if (mode == "ECB") continue;
        // The expected text names class and constructor, as in "CBCEncAlg::CBCEncAlg"; the substr
        // cuts off the "::" that enc already ends with.
        EXPECT_EQ(FailureOf<AlgorithmException>([&] {
                      BlockCipherModeReg::CreateBlockCipherMode(mode)->CreateEncAlg(
                          BlockCipherReg::CreateBlockCipher("DES"), PaddingReg::CreatePadding("ISO"), Blob(7));
                  }),
                  enc.substr(0, enc.size() - 2) + "::" + mode + "EncAlg: bad iv size");
    }
}

/// Fails like a card that is pulled at the second block; otherwise it changes nothing.
class FailingCipher final : public bc::SoftwareBlockCipher {
public:
    explicit FailingCipher(int failingBlock = 2)
        : SoftwareBlockCipher({"FailingCipher", nullptr, {8, 8, 8}}, 8), failingBlock_(failingBlock) {
        // Called in the body, when the base is complete, so that a virtual call made from it
        // reaches the ExpandKey below.
        SetRawKey(Blob(8));
    }

private:
    void ExpandKey(const Blob&) override {}
    // Both directions run through EncryptBlock and so share one count of blocks.
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override { EncryptBlock(in, out); }
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override {
        // Counts from 1 and goes on counting after the failure, so exactly one block fails and
        // later ones pass.
        if (++blocks_ == failingBlock_) throw SmartcardException("card removed", "FailingCipher");
        std::copy_n(in, 8, out);
    }

    int failingBlock_;
    // Mutable because the block functions are const.
    mutable int blocks_ = 0;
};

TEST_F(Modes, ABlockThatTheCipherFailsOnIsNoOutput) {
    const auto encryption = BlockCipherModeReg::CreateBlockCipherMode("ECB")->CreateEncAlg(
        std::make_unique<FailingCipher>(), PaddingReg::CreatePadding("NOPAD"), {});
    // Of the three blocks the first is output and the second throws. Since the cipher would work
    // again, blocks kept for later would show up in the next result; only the first 8 bytes may.
    EXPECT_THROW(encryption->Write(Noise(24)), SmartcardException);
    EXPECT_EQ(encryption->Process({}), Noise(8));
}

TEST_F(Modes, DecryptorUnpadsItsLastBlockWhenTheBlockAfterAFullChunkFailed) {
    // The cipher passes blocks unchanged; its first failure comes with the first block of the second chunk.
    constexpr size_t kChunk = 32768;
    const Blob plain = Noise(kChunk - 1);
    // 32768 / 8 + 1 is 4097, one block beyond the 4096 of the full chunk.
    const auto decryption = BlockCipherModeReg::CreateBlockCipherMode("ECB")->CreateDecAlg(
        std::make_unique<FailingCipher>(kChunk / 8 + 1), PaddingReg::CreatePadding("PKCS5"));
    // Text and padding byte fill the chunk exactly, so its last block is held back although the
    // chunk is complete.
    decryption->Write(plain + Blob{0x01});
    EXPECT_THROW(decryption->Write(Noise(8)), SmartcardException);
    // The block that failed never arrived, so the held one is still the last and must lose its
    // padding: 32767 bytes, where releasing it as plain data would give 32768.
    decryption->Finalize();
    EXPECT_EQ(decryption->GetAvailableSize(), plain.size());
    EXPECT_EQ(decryption->Process({}), plain);
}

}  // namespace
}  // namespace tul
