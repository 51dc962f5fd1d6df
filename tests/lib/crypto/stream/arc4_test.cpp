/*
 * Checks ARC4 twice: through Key and Algorithm, against the RFC 6229 keystream, and directly
 * through the IStreamCipher from the registry. Encrypting zeros yields the bare keystream, which
 * the tests then compare at chosen offsets or between cipher objects.
 */
#include "lib/crypto/stream/stream_cipher.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::FailureOf;
using Arc4 = test::SymmetricFixture;

TEST_F(Arc4, GivesTheKeystreamOfRfc6229ToEveryAlgorithm) {
    const Key key = test::CipherKey("StreamCipher", "ARC4", hex2blob("0102030405"));
    Algorithm encryption(key, AlgorithmMode::Encrypt);
    // Odd piece sizes and early reads must not shift the stream; 70,000 bytes take it far past the
    // checked offset 4096.
    const Blob keystream = test::ProcessInOddPieces(encryption, Blob(70'000), /*readEarly=*/true);
    EXPECT_EQ(keystream.slice(0, 16), hex2blob("b2396305f03dc027ccc3524a0a1118a8"));
    EXPECT_EQ(keystream.slice(4096, 16), hex2blob("ff25b58995996707e51fbdf08b34d875"));
    EXPECT_TRUE(Algorithm(key, AlgorithmMode::Decrypt).Process(keystream) == Blob(70'000));
    // After Finalize even an empty write is refused.
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { encryption.Write({}); }), "StreamAlg::Write: is final");
}

TEST_F(Arc4, NeedsAKeyOfOneTo256Bytes) {
    Key key("StreamCipher");
    EXPECT_THROW(Algorithm(key, AlgorithmMode::Encrypt).Write(Blob(1)), InvalidKeyException);
    key.SetParam(KeyParam::RawKey, Blob(1));
    key.SetParam(KeyParam::RawKey, Blob(256));
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::RawKey, Blob(257)); }),
              "ARC4::SetRawKey: bad key size");

    const auto cipher = StreamCipherReg::CreateStreamCipher("ARC4");
    EXPECT_EQ(cipher->GetMinKeySize(), 1u);
    EXPECT_EQ(cipher->GetMaxKeySize(), 256u);
    EXPECT_EQ(cipher->GetKeySize(300), 256u);
    // The next size after 1 is 2, but 256 returns itself, so a loop over the sizes must stop at
    // the maximum.
    EXPECT_EQ(cipher->GetNextKeySize(1), 2u);
    EXPECT_EQ(cipher->GetNextKeySize(256), 256u);
}

TEST_F(Arc4, StartsTheKeystreamAgainWithEachKeyAndEachClone) {
    const auto cipher = StreamCipherReg::CreateStreamCipher("ARC4");
    const auto keystream = [](IStreamCipher& arc4) {
        Blob bytes(16);
        arc4.Process(bytes.data(), bytes.data(), bytes.size());
        return bytes;
    };
    cipher->SetRawKey(hex2blob("0102030405"));
    const Blob start = keystream(*cipher);
    // The cipher is already 16 bytes on, yet its clone starts at the beginning; the next line
    // shows that the original simply goes on.
    EXPECT_EQ(keystream(*cipher->Clone()), start);
    EXPECT_NE(keystream(*cipher), start);
    cipher->SetRawKey(hex2blob("0102030405"));
    EXPECT_EQ(keystream(*cipher), start);
}

}  // namespace
}  // namespace tul
