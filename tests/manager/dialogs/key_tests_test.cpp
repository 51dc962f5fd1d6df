/*
 * Runs the key test dialogs on keys made by openssl and compares the results with what openssl
 * itself accepts. Imported turns an openssl key into a library key, a dialog signs with it using a
 * hash chosen by its index, and the openssl original verifies the signature. Secret keys go
 * through the free function EncryptDecrypt instead and are held against known DES values. Failures
 * come back as text in the result's error.
 */
#include "manager/dialogs/key_tests.h"

#include <gmock/gmock.h>

#include "lib/crypto/register_algorithms.h"
#include "manager/dialogs/key_entry.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"

namespace manager {
namespace {

using tul::Blob;
using tul::KeyParam;

class KeyTestsTest : public testing::Test {
protected:
    KeyTestsTest() { tul::RegisterAlgorithms(); }

    static tul::Key Imported(const test::OpenSslKey& original) {
        tul::Key key;
        key.Import(original.PrivateKeyInfo());
        return key;
    }

    const Blob text_{std::string_view("some text")};
};

TEST_F(KeyTestsTest, SignsWithTheChosenHashAndLeavesTheCallersKeyAlone) {
    const auto peer = test::OpenSslKey::Rsa(1024);
    const tul::Key key = Imported(peer);
    const Blob before = key.Export();
    GeneralTestPrivateKeyDlg check(key);

    // The indices count in the list this dialog offers, where 4 is the entry without a hash, so
    // openssl gets nullptr. Going from no hash back to MD5 on the same dialog would reveal a
    // choice left over from the run before.
    const std::pair<size_t, const char*> hashes[] = {{0, "SHA1"}, {4, nullptr}, {2, "MD5"}, {1, "SHA256"}};
    for (const auto& [index, hash] : hashes) {
        const SignatureCheck result = check.SignVerify(text_, index);
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_TRUE(result.verified);
        EXPECT_TRUE(peer.Verifies(hash, text_, result.signature)) << index;
    }
    EXPECT_EQ(key.Export(), before);
}

TEST_F(KeyTestsTest, OffersTheHashesOfItsKindInTheirOrder) {
    const auto peer = test::OpenSslKey::Rsa(1024);
    const tul::Key key = Imported(peer);
    const auto offered = [](const PrivateKeyTest& test) {
        std::vector<std::string> hashes;
        for (const HashChoice& hash : test.GetOptions().hashes) {
            hashes.push_back(std::string(hash.shownName) + "=" + hash.name);
        }
        return hashes;
    };
    const auto rsa = testing::ElementsAre("SHA1=SHA1", "MD5=MD5", "MD2=MD2");
    EXPECT_THAT(offered(TestPrivateKeyDlg(key)), rsa);
    EXPECT_THAT(offered(TestPrivateECKeyDlg(key)), rsa);
    EXPECT_THAT(offered(GeneralTestPrivateKeyDlg(key)),
                testing::ElementsAre("SHA1=SHA1", "SHA256=SHA256", "MD5=MD5", "MD2=MD2", "no hash=DummyHash"));

    // Index 1 means MD5 here but SHA256 in the general dialog, so an index has a meaning only
    // together with the dialog that offered it.
    TestPrivateKeyDlg check(key);
    EXPECT_TRUE(peer.Verifies("MD5", text_, check.SignVerify(text_, 1).signature));
}

TEST_F(KeyTestsTest, EncryptsAndDecryptsOrShowsNeither) {
    const auto peer = test::OpenSslKey::Rsa(1024);
    TestPrivateKeyDlg check(Imported(peer));
    const RoundTrip result = check.EncryptDecrypt(text_);
    EXPECT_EQ(result.decrypted, text_);
    EXPECT_EQ(result.ciphertext.size(), 128u);

    // Encryption is not replaced and still succeeds, so the test can show that its ciphertext is
    // dropped when decryption fails.
    struct Locked : TestPrivateKeyDlg {
        using TestPrivateKeyDlg::TestPrivateKeyDlg;
        Blob Decrypt(tul::IKey&, const Blob&) override { throw tul::PinLockedException("PIN locked", ""); }
        Blob Sign(tul::IKey&, const Blob&) override { return Blob(128, 0x01); }
    } locked(Imported(peer));
    const RoundTrip refused = locked.EncryptDecrypt(text_);
    EXPECT_EQ(refused.error, "PIN locked");
    EXPECT_TRUE(refused.ciphertext.empty());

    // The bytes have the right length for a 1024-bit key but do not sign the text; they are handed
    // back all the same.
    const SignatureCheck forged = locked.SignVerify(text_, 0);
    EXPECT_FALSE(forged.verified);
    EXPECT_EQ(forged.signature, Blob(128, 0x01));
}

TEST_F(KeyTestsTest, SignsWithAnEllipticCurveKey) {
    TestPrivateECKeyDlg check(Imported(test::OpenSslKey::Ec()), TestPrivateECKeyDlg::Hashes::Sha1Only);
    EXPECT_EQ(check.GetOptions().hashes.size(), 1u);
    EXPECT_TRUE(check.SignVerify({}, 0).verified);
}

TEST_F(KeyTestsTest, RunsASecretKeyInTheChosenMode) {
    // FIPS 81, tables B1 and C1.
    tul::Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, "DES");
    key.SetParam(KeyParam::RawKey, tul::hex2blob("0123456789abcdef"));
    // Eight bytes fill one DES block, so padding can change only what follows it; hence the
    // comparisons with starts_with.
    const Blob text("Now is t");

    // The vector "ignored" is not hexadecimal, yet ECB raises no error because it uses none.
    const RoundTrip ecb = EncryptDecrypt(key, {text, "ECB", "ISO", "ignored"});
    EXPECT_TRUE(tul::blob2hex(ecb.ciphertext).starts_with("3fa40e8a984d4815"));
    EXPECT_EQ(ecb.decrypted, text);
    EXPECT_NE(EncryptDecrypt(key, {text, "ECB", "PKCS5"}).ciphertext, ecb.ciphertext);

    const RoundTrip cbc = EncryptDecrypt(key, {text, "CBC", "PKCS5", "1234567890abcdef"});
    // In CBC the result begins with the vector itself, 8 bytes, and the first encrypted block
    // follows.
    EXPECT_TRUE(tul::blob2hex(cbc.ciphertext).starts_with("1234567890abcdefe5c7cdde872bf27c"));
    EXPECT_EQ(cbc.decrypted, text);

    // 14 digits make 7 bytes, one short of the DES block.
    EXPECT_EQ(EncryptDecrypt(key, {text, "CBC", "ISO", "1234567890abcd"}).error, "Wrong initializing Vector Size");
    EXPECT_EQ(EncryptDecrypt(key, {text, "CBC", "ISO", "xy"}).error, "unexpected character");
}

TEST(SecretKeyEntry, TakesOnlyKeysOfTheCiphersSize) {
    const SecretKeyDlg request;
    const auto refusal = [&](size_t cipher, const std::string& digits) {
        return test::ErrorOf([&] { ParseSecretKey(request.ciphers.at(cipher), Blob(digits)); });
    };
    // 32 digits after the prefix make 16 bytes. 47 pass although their number is odd, while 40
    // digits, 20 bytes, fit no size of this cipher.
    EXPECT_EQ(refusal(0, "0x" + std::string(32, '1')), "no error");
    EXPECT_EQ(refusal(0, std::string(47, '1')), "no error");
    EXPECT_EQ(refusal(1, std::string(16, '1')), "no error");
    EXPECT_EQ(refusal(0, std::string(40, '1')), "Wrong Keysize");
    EXPECT_EQ(refusal(1, std::string(32, '1')), "Wrong Keysize");
    EXPECT_EQ(refusal(1, "11 11"), "unexpected character");
}

}  // namespace
}  // namespace manager
