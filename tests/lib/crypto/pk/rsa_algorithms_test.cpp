/*
 * Checks RSA signing, verifying, encrypting and decrypting against OpenSSL, which holds the same
 * key pair. Where a padding has no random part the results must be equal; otherwise each side has
 * to accept what the other made. The refusal tests build a padded block by hand, run the raw
 * operation on it through OpenSSL, and pass the result to the verifier or decrypter.
 */
#include "lib/crypto/pk/rsa/rsa_key.h"
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;

// Puts one key pair on both sides. SetUp runs before each test, so parameters set on key_ do not
// reach the next one.
class Rsa : public PublicKeyFixture {
protected:
    void SetUp() override {
        PublicKeyFixture::SetUp();
        key_.Import(peer_.PrivateKeyInfo());
    }

    /// What the holder of the key could sign, or a forger with a small exponent could come close to.
    Blob SignBlock(const Blob& block) const { return peer_.Sign(nullptr, block, RsaPadding::None); }

    static constexpr size_t kSize = 128;
    const OpenSslKey peer_ = OpenSslKey::Rsa(8 * kSize);
    RSAKey key_;
};

TEST_F(Rsa, Pkcs1SignaturesEqualOpenSsls) {
    for (const char* hash : {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "MD5", "RIPEMD160"}) {
        SCOPED_TRACE(hash);
        const Blob signature = peer_.Sign(hash, kMessage);
        const auto key = key_.Clone();
        EXPECT_EQ(Verdict(*key, signature), "good") << "the default hash gives way to the signature's";
        key->SetParam(KeyParam::Hash, hash);
        EXPECT_EQ(Sign(*key), signature);
        EXPECT_EQ(Verdict(*key, signature, Flipped(kMessage, 0)), "bad");
        // The part before the bar hands the message through as the digest; the name after it still
        // goes into the signature.
        key->SetParam(KeyParam::Hash, std::string("DummyHash|") + hash);
        EXPECT_EQ(Sign(*key, Digest(hash, kMessage)), signature);
    }
    key_.SetParam(KeyParam::Hash, "SHA256");
    EXPECT_EQ(Verdict(key_, peer_.Sign("SHA1", kMessage)), "bad") << "a chosen hash does not";
}

TEST_F(Rsa, TlsSignaturesEqualOpenSsls) {
    key_.SetParam(KeyParam::Encoding, "TLS_EMSA");
    // The two digests side by side, 16 + 20 = 36 bytes, with no DigestInfo around them.
    const Blob signature = peer_.Sign("MD5-SHA1", kMessage);
    EXPECT_EQ(Sign(key_), signature);
    EXPECT_EQ(Verdict(key_, signature), "good");
    EXPECT_EQ(Verdict(key_, signature, Flipped(kMessage, 0)), "bad");
}

TEST_F(Rsa, SignaturesKeepTheirLeadingZeros) {
    key_.SetParam(KeyParam::Encoding, "RAW_EMSA");
    // 1 to any power is 1, so the signature is the number 1, padded to the full 128 bytes.
    EXPECT_EQ(Sign(key_, Blob{1}), Blob(kSize - 1) + Blob{1});
}

TEST_F(Rsa, PssSignaturesPassBothWays) {
    // PSS fills one bit less than the modulus has. For 1025 bits that is 1024, or 128 bytes, one
    // fewer than the 129 of the signature; for 1031 it is 1030, which leaves two bits of the 129
    // bytes clear.
    for (const unsigned bits : {1024, 1025, 1031}) {
        SCOPED_TRACE(bits);
        RSAKey key;
        key.SetParam(KeyParam::ModulusSize, static_cast<int32_t>(bits));
        key.Generate(nullptr);
        const auto peer = OpenSslKey::FromPrivateKeyInfo(key.Export(KeyExportType::PKCS8));
        key.SetParam(KeyParam::Encoding, "PKCS1_PSS_EMSA");
        key.SetParam(KeyParam::Hash, "SHA256");
        key.SetParam(KeyParam::SaltLength, 32);
        const Blob signature = peer.Sign("SHA256", kMessage, RsaPadding::Pss);
        EXPECT_TRUE(peer.Verifies("SHA256", kMessage, Sign(key), RsaPadding::Pss));
        EXPECT_NE(Sign(key), Sign(key));
        EXPECT_EQ(Verdict(key, signature), "good");
        EXPECT_EQ(Verdict(key, signature, Flipped(kMessage, 0)), "inconsistent");

        const Blob digest = Digest("SHA256", kMessage);
        key.SetParam(KeyParam::Hash, "DummyHash|SHA256");
        EXPECT_TRUE(peer.Verifies("SHA256", kMessage, Sign(key, digest), RsaPadding::Pss));
        EXPECT_EQ(Verdict(key, signature, digest), "good");
    }
}

TEST_F(Rsa, RawSignaturesCoverAWholeBlock) {
    key_.SetParam(KeyParam::Encoding, "RAW_EMSA");
    // n has its top bit set, so a block that begins with 7F is below it, whatever follows.
    const Blob block = Blob{0x7F} + Noise(kSize - 1);
    EXPECT_EQ(Sign(key_, block), SignBlock(block));
    EXPECT_EQ(Verdict(key_, SignBlock(block), block), "good");
    EXPECT_EQ(Verdict(key_, SignBlock(block), Flipped(block, kSize - 1)), "bad");
    // The number is unchanged, but the block has 129 bytes; n below has the right length and is
    // refused for its value.
    EXPECT_EQ(ErrorOf([&] { Sign(key_, Blob{0} + block); }), "message too long");
    EXPECT_EQ(ErrorOf([&] { Sign(key_, peer_.Number("n")); }), "Message representation out of range");
}

TEST_F(Rsa, RefusesEveryBlockButTheRightOne) {
    const std::string digest = blob2hex(Digest("SHA256", kMessage));
    const std::string oid = "0609608648016503040201";
    const std::string info = "3031300d" + oid + "05000420" + digest;
    const auto block = [](const std::string& head, const std::string& tail) {
        // Both strings are hex, and f digits fill the middle up to 256. For "0001" and a tail of
        // 104 digits that is 148, or 74 bytes of FF. The two together must not exceed 256, or the
        // subtraction wraps around.
        return hex2blob(head + std::string(2 * kSize - head.size() - tail.size(), 'f') + tail);
    };
    // Proves the builder right, so that a refusal below is due to the one change.
    ASSERT_EQ(Verdict(key_, SignBlock(block("0001", "00" + info))), "good");

    // Bytes after the DigestInfo or in its parameters would be free to choose: with a small
    // exponent, a number whose power matches the fixed front can then be found without the key.
    const std::pair<const char*, Blob> kForgeries[] = {
        {"top byte", block("0101", "00" + info)},
        {"block type", block("0002", "00" + info)},
        {"padding byte", block("0001fffffffe", "00" + info)},
        {"zero in the padding", block("0001ffff00", "00" + info)},
        {"no separator", block("0001", info)},
        {"shifted", block("000001", "00" + info)},
        {"bytes after the DigestInfo", block("0001ffffffffffffffff00" + info, "")},
        {"bytes in the DigestInfo", block("0001", "003033300d" + oid + "05000420" + digest + "0500")},
        {"bytes as parameters", block("0001", "003033300f" + oid + "0502abcd0420" + digest)},
        {"no parameters", block("0001", "00302f300b" + oid + "0420" + digest)},
        {"long length", block("0001", "00308131300d" + oid + "05000420" + digest)},
        {"indefinite length", block("0001", "003080300d" + oid + "05000420" + digest + "0000")},
        {"short digest", block("0001", "003012300d" + oid + "05000401" + digest.substr(0, 2))},
        {"bare digest", block("0001", "00" + digest)},
        {"nothing after the separator", block("0001", "00")},
    };
    for (const char* hash : {"SHA1", "SHA256"}) {
        key_.SetParam(KeyParam::Hash, hash);
        for (const auto& [name, forged] : kForgeries) EXPECT_EQ(Verdict(key_, SignBlock(forged)), "bad") << name;
    }
}

TEST_F(Rsa, RefusesOtherNumbersWithTheSameResidue) {
    // With a modulus of 1025 bits, s + n is no longer than the modulus.
    RSAKey key;
    // n takes 129 bytes, which have room for 1032 bits, and s + n stays below 2^1026.
    key.SetParam(KeyParam::ModulusSize, 1025);
    key.Generate(nullptr);
    const Integer n = NumberOf(key, KeyParam::Modulus);
    for (const char* encoding : {"PKCS1V1_5EMSA", "PKCS1_PSS_EMSA", "EMSA1", "TLS_EMSA"}) {
        SCOPED_TRACE(encoding);
        key.SetParam(KeyParam::Encoding, encoding);
        const Blob signature = Sign(key);
        EXPECT_EQ(Verdict(key, signature), "good");
        EXPECT_EQ(Verdict(key, (Integer::FromOctetString(signature) + n).GetOctetString(signature.size())), "bad");
        EXPECT_EQ(Verdict(key, Blob{0} + signature), "bad");
        EXPECT_EQ(Verdict(key, {}), "Blob is empty");
        // These need no key: 0, 1 and n - 1 are their own powers for an odd exponent, and n is 0
        // again.
        for (const Integer& s : {Integer(0), Integer(1), n - 1, n}) {
            EXPECT_NE(Verdict(key, s.GetOctetString(signature.size())), "good");
        }
    }
}

TEST_F(Rsa, VerifierGivesTheBlockThatItFound) {
    const auto recover = [&](const Blob& block) {
        return key_.CreateAlgorithm(AlgorithmMode::Verify, SignBlock(block))->Process({});
    };
    // The block comes back without its leading zero, and empty if the top byte is not zero. Noise
    // gives the same bytes for the same size, so it can be called again for the comparison.
    EXPECT_EQ(recover(Blob{0} + Noise(kSize - 1)), Noise(kSize - 1));
    EXPECT_EQ(recover(Blob{1} + Noise(kSize - 1)), Blob());
}

TEST_F(Rsa, CiphertextsPassBothWays) {
    const auto run = [&](AlgorithmMode mode, const Blob& input) { return key_.CreateAlgorithm(mode)->Process(input); };
    // The padding takes at least 11 bytes, 00 02, eight random ones and 00, so 117 is the longest
    // message and 118 fails below.
    for (const size_t size : {size_t{1}, kSize - 11}) {
        EXPECT_EQ(peer_.Decrypt(run(AlgorithmMode::Encrypt, Noise(size))), Noise(size));
        EXPECT_EQ(run(AlgorithmMode::Decrypt, peer_.Encrypt(Noise(size))), Noise(size));
    }
    EXPECT_EQ(ErrorOf([&] { run(AlgorithmMode::Encrypt, Noise(kSize - 10)); }), "message too long");
    EXPECT_EQ(ErrorOf([&] { run(AlgorithmMode::Decrypt, Noise(kSize + 1)); }), "bad size");
    const Blob unpadded = peer_.Encrypt(Blob{0} + Blob(kSize - 1, 0x55), RsaPadding::None);
    EXPECT_EQ(ErrorOf<PaddingException>([&] { run(AlgorithmMode::Decrypt, unpadded); }), "decoding error");

    // This padding puts just the zero in front of the 127 bytes, with nothing random, so the
    // ciphertexts can be compared.
    key_.SetParam(KeyParam::Padding, "X509");
    EXPECT_EQ(run(AlgorithmMode::Encrypt, Blob(kSize - 1, 0x55)), unpadded);
    EXPECT_EQ(run(AlgorithmMode::Decrypt, unpadded), Blob(kSize - 1, 0x55));
}

TEST_F(Rsa, DecryptionRefusesEveryBlockButTheRightOneAlike) {
    const auto block = [](const std::string& head, const std::string& tail) {
        return hex2blob(head + std::string(2 * kSize - head.size() - tail.size(), 'f') + tail);
    };
    const auto decrypt = [&](const Blob& ciphertext) {
        return key_.CreateAlgorithm(AlgorithmMode::Decrypt)->Process(ciphertext);
    };
    // Type and message are the same for each case, so a caller does not learn which check failed.
    const auto failure = [&](const Blob& ciphertext) {
        return ErrorOf<PaddingException>([&] { decrypt(ciphertext); });
    };
    const auto raw = [&](const Blob& encoded) { return peer_.Encrypt(encoded, RsaPadding::None); };
    ASSERT_EQ(decrypt(raw(block("0002", "004142"))), Blob("AB"));

    const std::pair<const char*, Blob> kForgeries[] = {
        {"shifted", block("000002", "004142")},
        {"no zero in front", block("02", "004142")},
        {"top byte", block("0102", "004142")},
        {"block type", block("0001", "004142")},
        {"seven padding bytes", block("0002ffffffffffffff00", "")},
        {"no separator", block("0002", "")},
    };
    for (const auto& [name, forged] : kForgeries) EXPECT_EQ(failure(raw(forged)), "decoding error") << name;

    // c + n must also fit the modulus' length.
    const Integer n = Integer::FromOctetString(peer_.Number("n"));
    Blob ciphertext = peer_.Encrypt(kMessage);
    while ((Integer::FromOctetString(ciphertext) + n).ByteLength() > kSize) ciphertext = peer_.Encrypt(kMessage);
    ASSERT_EQ(decrypt(ciphertext), kMessage);
    // c + n decrypts to the same message by arithmetic alone, so it has to be refused for not
    // being below n.
    EXPECT_EQ(failure((Integer::FromOctetString(ciphertext) + n).GetOctetString(kSize)), "decoding error");
    EXPECT_EQ(failure(n.GetOctetString(kSize)), "decoding error");
}

TEST_F(Rsa, CipherWorksOnceAndOutlivesItsKey) {
    // The clone is gone after this statement, so the cipher may not lean on it.
    const auto cipher = key_.Clone()->CreateAlgorithm(AlgorithmMode::Decrypt);
    cipher->Write(peer_.Encrypt(kMessage));
    // Write only collects; the plaintext appears with Finalize, and the second Finalize adds
    // nothing to it.
    EXPECT_EQ(cipher->GetAvailableSize(), 0u);
    cipher->Finalize();
    cipher->Finalize();
    EXPECT_EQ(cipher->GetStatus(), AlgorithmStatus::Finalized);
    EXPECT_EQ(cipher->GetAvailableSize(), kMessage.size());
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { cipher->Write(kMessage); }), "PKCiphAlg::writeImpl: ");
}

}  // namespace
}  // namespace tul
