/*
 * Checks the MACs against published examples, OpenSSL, and values rebuilt from plain CBC
 * encryption. Mac computes a result and at the same time tests that chunked and whole input agree,
 * also for a cloned key. LastCbcBlock supplies the expected value for the cipher-based MACs, as
 * such a MAC is the last block of a CBC chain.
 */
#include <openssl/hmac.h>

#include "lib/crypto/block/block_cipher.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::CipherKey;
using test::FailureOf;
using test::Noise;
using Macs = test::SymmetricFixture;

Blob Mac(const Key& key, const Blob& message) {
    Algorithm mac(key, AlgorithmMode::MAC);
    Blob result = test::ProcessInOddPieces(mac, message);
    // The result has been read already, so another Finalize must not make it available a second
    // time.
    mac.Finalize();
    EXPECT_EQ(mac.GetAvailableSize(), 0u);
    EXPECT_EQ(Algorithm(*key.get()->Clone(), AlgorithmMode::MAC).Process(message), result);
    return result;
}

// The input must consist of whole blocks, since NOPAD drops an incomplete one. The output begins
// with the IV, so for empty input the last block is the IV itself.
Blob LastCbcBlock(const char* cipher, const Blob& keyBytes, const Blob& iv, const Blob& wholeBlocks) {
    Key key = CipherKey("BlockCipher", cipher, keyBytes);
    key.SetParam(KeyParam::Padding, "NOPAD");
    key.SetParam(KeyParam::IV, iv);
    const Blob enciphered = Algorithm(key, AlgorithmMode::Encrypt).Process(wholeBlocks);
    return enciphered.slice(enciphered.size() - iv.size());
}

Key HmacKey(const char* hash, const Blob& bytes) {
    Key key("HashMAC");
    key.SetParam(KeyParam::Hash, hash);
    key.SetParam(KeyParam::RawKey, bytes);
    return key;
}

TEST_F(Macs, CbcMacGivesTheExampleOfFips113) {
    // The message has 28 bytes and is filled with four zeros to four DES blocks.
    const Key key = CipherKey("CBCMAC", "DES", hex2blob("0123456789abcdef"));
    EXPECT_EQ(Mac(key, Blob("7654321 Now is the time for ")), hex2blob("f1d30f6849312ca4"));
}

TEST_F(Macs, CbcMacFillsWithZerosAndEnciphersTheEmptyMessageToo) {
    const Blob keyBytes = Noise(16), iv = Noise(16, 2);
    Key key = CipherKey("CBCMAC", "AES", keyBytes);
    key.SetParam(KeyParam::IV, iv);
    // Zeros are added only up to the next block border, so 5 bytes get 11 and 32 get none; the
    // empty message is the exception and becomes a full block of 16.
    for (const auto& [size, zeros] : {std::pair{0u, 16u}, {5u, 11u}, {32u, 0u}, {33u, 15u}}) {
        EXPECT_EQ(Mac(key, Noise(size)), LastCbcBlock("AES", keyBytes, iv, Noise(size) + Blob(zeros))) << size;
    }
    Algorithm mac(key, AlgorithmMode::MAC);
    mac.Finalize();
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { mac.Write({}); }), "CipherMACAlg::WriteImpl: is final");
}

TEST_F(Macs, RetailMacStartsFromTheEncipheredIVAndPadsOnlyAnIncompleteBlock) {
    const Blob keyBytes = Noise(16), iv = Noise(8, 2);
    Key key("RetailCFBMAC");
    key.SetParam(KeyParam::RawKey, keyBytes);
    key.SetParam(KeyParam::IV, iv);
    // Key sizes of 8 and 17 bytes are refused, and the earlier 16 bytes must stay in force,
    // because the MACs below are compared with values made from them.
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::RawKey, Noise(8, 3)); }),
              "DES::SetRawKey: bad key size");
    EXPECT_THROW(key.SetParam(KeyParam::RawKey, Noise(17, 3)), InvalidKeyException);

    // The IV counts as the first block: with 13 bytes of message and 3 of padding, 8 + 13 + 3
    // gives three DES blocks.
    for (const auto& [size, padding] : {std::pair{0u, ""}, {13u, "800000"}, {16u, ""}}) {
        const Blob blocks = iv + Noise(size) + hex2blob(padding);
        // All blocks but the last are chained with single DES under the first key half. For the
        // empty message only the IV block exists, so this chain is empty and yields its zero start
        // value.
        const Blob chain = LastCbcBlock("DES", keyBytes.slice(0, 8), Blob(8), blocks.slice(0, blocks.size() - 8));
        // The last block goes through TripleDES, with the DES chain so far as its IV.
        EXPECT_EQ(Mac(key, Noise(size)), LastCbcBlock("TripleDES", keyBytes, chain, blocks.slice(blocks.size() - 8)))
            << size;
    }
}

TEST_F(Macs, RetailMacGivesTheExampleOfIso9797ForAlgorithm3) {
    // The example starts from zeros; this IV enciphers to them.
    const Blob k = hex2blob("0123456789abcdef"), kPrime = hex2blob("fedcba9876543210");
    Blob iv(8);
    const auto des = BlockCipherReg::CreateBlockCipher("DES");
    des->SetRawKey(k);
    des->Decrypt(iv.data(), iv.data());
    Key key("RetailCFBMAC");
    key.SetParam(KeyParam::RawKey, k + kPrime);
    key.SetParam(KeyParam::IV, iv);
    // The 24 bytes are three whole blocks, so no padding is added. TripleDES on the last one
    // equals DES under k followed by deciphering under k' and enciphering under k, as algorithm 3
    // demands.
    EXPECT_EQ(Mac(key, Blob("Now is the time for all ")), hex2blob("a1c72e74ea3fa9b6"));
}

TEST_F(Macs, SecretKeyMacEnciphersItsIVAsTheFirstBlock) {
    const Blob keyBytes = Noise(16), message = Noise(16, 2), iv = Noise(8, 3);
    // ISO padding is added even to a message that ends on a block border: 16 bytes become 24.
    const Blob padded = message + hex2blob("8000000000000000");
    Key key = CipherKey("SecretKeyMAC", "TripleDES", keyBytes);
    key.SetParam(KeyParam::Padding, "ISO");
    EXPECT_EQ(Mac(key, message), LastCbcBlock("TripleDES", keyBytes, Blob(8), padded));
    key.SetParam(KeyParam::IV, iv);
    // The chain still starts from zeros; the IV is put in front of the message as data and
    // enciphered with it.
    EXPECT_EQ(Mac(key, message), LastCbcBlock("TripleDES", keyBytes, Blob(8), iv + padded));

    key.SetParam(KeyParam::Padding, "NOPAD");
    EXPECT_THROW(Algorithm(key, AlgorithmMode::MAC).Process(Noise(7)), AlgorithmException);
}

TEST_F(Macs, AreFinalOnce) {
    Key retail("RetailCFBMAC");
    retail.SetParam(KeyParam::RawKey, Noise(16));
    const Key keys[] = {CipherKey("CBCMAC", "DES", Noise(8)), std::move(retail),
                        CipherKey("SecretKeyMAC", "AES", Noise(16)), HmacKey("SHA256", Noise(20))};
    for (const Key& key : keys) {
        SCOPED_TRACE(&key - keys);
        Algorithm mac(key, AlgorithmMode::MAC);
        // With 13 bytes the block ciphers have an unfinished block left, which the first Finalize
        // must process and the second must not process again.
        mac.Write(Noise(13));
        EXPECT_EQ(mac.GetStatus(), AlgorithmStatus::Open);
        mac.Finalize();
        mac.Finalize();
        EXPECT_EQ(mac.GetStatus(), AlgorithmStatus::Finalized);
        Blob result;
        mac.Read(result);
        EXPECT_EQ(result, Mac(key, Noise(13)));
    }
}

TEST_F(Macs, HmacGivesTheVectorsOfRfc2202AndRfc4231) {
    const Blob message("what do ya want for nothing?");
    const std::pair<const char*, const char*> vectors[] = {
        {"MD5", "750c783e6ab0b503eaa86e310a5db738"},
        {"SHA1", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"SHA224", "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {"SHA256", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"SHA384", "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"SHA512",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a3"
         "4d4a6b4b636e070a38bce737"},
    };
    for (const auto& [hash, mac] : vectors) EXPECT_EQ(Mac(HmacKey(hash, Blob("Jefe")), message), hex2blob(mac)) << hash;
}

TEST_F(Macs, HmacAgreesWithOpenSslForKeysAroundTheBlockSize) {
    const Blob message = Noise(200);
    for (const char* hash : {"SHA1", "SHA256", "SHA384", "SHA512"}) {
        // HMAC hashes a key first if it is longer than the block, so 64 and 65 surround the limit
        // for SHA1 and SHA256, 128 and 129 that for SHA384 and SHA512.
        for (const int size : {1, 64, 65, 128, 129}) {
            const Blob key = Noise(size, 2);
            Blob expected(EVP_MD_get_size(EVP_get_digestbyname(hash)));
            HMAC(EVP_get_digestbyname(hash), key.data(), size, message.data(), message.size(), expected.data(),
                 nullptr);
            EXPECT_EQ(Mac(HmacKey(hash, key), message), expected) << hash << ", " << size;
        }
    }
}

}  // namespace
}  // namespace tul
