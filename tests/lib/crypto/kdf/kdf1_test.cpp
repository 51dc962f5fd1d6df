/*
 * Checks that KDF1 returns one digest over the secret followed by the parameters, with SHA512
 * until another hash is set or imported.
 */
#include "lib/crypto/kdf/derivator.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using Kdf1 = test::SymmetricFixture;

TEST_F(Kdf1, IsOneDigestOfSecretAndParameters) {
    const auto kdf = DerivatorReg::CreateDerivator("KDF1");
    EXPECT_EQ(kdf->Derive(Blob("abc"), {}), Digest("SHA512", AsBytes("abc")));
    kdf->Import(hex2blob("30081604534841310400"));
    EXPECT_EQ(kdf->GetOutputSize(), 20u);
    // "a" and "bc" join to "abc", which gives the published SHA1 digest; the second round shows
    // that Derive leaves no input behind.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(kdf->Derive(Blob("a"), Blob("bc")), hex2blob("a9993e364706816aba3e25717850c26c9cd0d89d"));
    }
    EXPECT_EQ(kdf->Clone()->Export(), hex2blob("30081604534841310400"));
}

TEST_F(Kdf1, KeepsItsHashWhenASettingFails) {
    const auto kdf = DerivatorReg::CreateDerivator("KDF1");
    // The name may end in a zero byte, which the text read back below no longer has.
    kdf->SetParam(KeyParam::Hash, Blob{'M', 'D', '5', 0});
    EXPECT_THROW(kdf->SetParam(KeyParam::Hash, "SHA1|MD5"), NoSuchAlgorithmException);
    EXPECT_EQ(test::FailureOf<InvalidAlgorithmParameterException>([&] { kdf->SetParam(KeyParam::KeySize, 16); }),
              "KDF1::SetParam: parameter not supported");
    EXPECT_EQ(kdf->GetTextParam(KeyParam::Hash), "MD5");
}

}  // namespace
}  // namespace tul
