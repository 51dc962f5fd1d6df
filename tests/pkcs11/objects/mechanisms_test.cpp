/*
 * Runs the module's RSA, digest, cipher, MAC and key generation mechanisms and compares the
 * results with OpenSSL's, or with fixed vectors where OpenSSL has no such digest. The RSA tests
 * run twice, with the private key in memory and on the card, and expect the same answers of both.
 * The other tests share a fixture with one DES3 key value, a plaintext and an IV, and build their
 * keys from these. Besides good results they pin the exact code of each refusal, the handling of
 * short output buffers, and the attributes that created and generated keys end up with.
 */
#include <openssl/evp.h>

#include "lib/math/ec/ecp_group.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;
using tul::hex2blob;

// The reference for the module's DES3 ciphers. Without padding, the plaintext has to be whole
// blocks of eight bytes. An ECB cipher uses no IV, so an empty one will do for it.
Blob OpenSslDES3(const EVP_CIPHER* cipher, const Blob& key, const Blob& iv, bool pads, const Blob& plaintext) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    // Padding adds at most one block: 24 bytes become 32.
    Blob out(plaintext.size() + 8);
    int size = 0, rest = 0;
    EVP_EncryptInit(context.get(), cipher, key.data(), iv.data());
    // This has to follow the init, which resets the context and with it the padding setting.
    EVP_CIPHER_CTX_set_padding(context.get(), pads);
    EVP_EncryptUpdate(context.get(), out.data(), &size, plaintext.data(), static_cast<int>(plaintext.size()));
    // The last block goes behind what the update wrote: with 24 bytes and padding, `size` is 24
    // and `rest` is 8. Without padding, `rest` stays 0 and the slice below cuts off the spare
    // block.
    EVP_EncryptFinal(context.get(), out.data() + size, &rest);
    return out.slice(0, size + rest);
}

/// With a key in memory and with the same key on the card.
class RsaMechanisms : public TokenTest, public testing::WithParamInterface<bool> {
protected:
    RsaMechanisms() {
        Open("pkcs15");
        // The second argument decides where the key lives: true puts it on the card, false leaves
        // it in the session.
        privateKey = ImportPrivateKey(rsa, GetParam());
        // The import to the card leaves a public key there, which is looked up by its identifier.
        // The search relies on "imported" being the identifier that ImportPrivateKey gives when
        // none is passed. For a key in memory, the public half is created from its numbers.
        publicKey = GetParam() ? session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "imported"}})
                               : session->Create({{CKA_CLASS, CKO_PUBLIC_KEY},
                                                  {CKA_MODULUS, rsa.Number("n")},
                                                  {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
    }

    // Bound before the constructor's body runs, which already uses it.
    const OpenSslKey& rsa = SampleRsaKey();
    CK_OBJECT_HANDLE privateKey;
    CK_OBJECT_HANDLE publicKey;
};

TEST_P(RsaMechanisms, SignAndVerifyAsOpenSslDoes) {
    // Without a hash name, the data is padded and signed as it is, which is what CKM_RSA_PKCS
    // does; the others hash it first.
    const std::pair<CK_MECHANISM_TYPE, const char*> kHashes[] = {
        {CKM_RSA_PKCS, nullptr},         {CKM_SHA1_RSA_PKCS, "SHA1"},     {CKM_SHA224_RSA_PKCS, "SHA224"},
        {CKM_SHA256_RSA_PKCS, "SHA256"}, {CKM_SHA384_RSA_PKCS, "SHA384"}, {CKM_SHA512_RSA_PKCS, "SHA512"},
        {CKM_MD5_RSA_PKCS, "MD5"}};
    for (const auto& [type, hash] : kHashes) {
        SCOPED_TRACE(type);
        const Blob signature = rsa.Sign(hash, kMessage);
        // This padding has no random part, so a signature by the same key over the same data has
        // to agree byte for byte.
        EXPECT_EQ(session->Sign({type}, privateKey, kMessage), signature);
        EXPECT_EQ(Verify({type}, publicKey, kMessage, signature), CKR_OK);
        EXPECT_EQ(Verify({type}, publicKey, Blob("another"), signature), CKR_SIGNATURE_INVALID);
    }
    // The signature is good for this key and message, but made with another hash. The verification
    // must look at the hash inside the block and not only at the padding.
    EXPECT_EQ(Verify({CKM_SHA1_RSA_PKCS}, publicKey, kMessage, rsa.Sign("SHA256", kMessage)), CKR_SIGNATURE_INVALID);
    // The mechanism verifies, but its information offers no recovery.
    // Each init asks for its own flag in the mechanism's information: this one only signs and verifies.
    CK_MECHANISM sha1{CKM_SHA1_RSA_PKCS}, digest{CKM_SHA_1};
    EXPECT_EQ(C_VerifyRecoverInit(*session, &sha1, publicKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_DecryptInit(*session, &sha1, privateKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_EncryptInit(*session, &sha1, publicKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_SignInit(*session, &digest, privateKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_VerifyInit(*session, &digest, publicKey), CKR_MECHANISM_INVALID);
}

TEST_P(RsaMechanisms, TakeARawBlockAsOneNumber) {
    // The modulus has 128 bytes, and so has each block. The first stays below it because it starts
    // with 0x11. The second starts with three zero bytes, which decryption has to give back: a
    // result cut to the number's own length would have 125 bytes.
    for (const Blob& block : {Blob(128, 0x11), Blob(3) + Blob(125, 0x22)}) {
        const Blob signature = rsa.Sign(nullptr, block, RsaPadding::None);
        const Blob ciphertext = rsa.Encrypt(block, RsaPadding::None);
        EXPECT_EQ(session->Sign({CKM_RSA_X_509}, privateKey, block), signature);
        EXPECT_EQ(Verify({CKM_RSA_X_509}, publicKey, block, signature), CKR_OK);
        // Only the last byte differs, so the whole block has to be compared.
        EXPECT_EQ(Verify({CKM_RSA_X_509}, publicKey, block.slice(0, 127) + Blob{0x33}, signature),
                  CKR_SIGNATURE_INVALID);
        EXPECT_EQ(session->Encrypt({CKM_RSA_X_509}, publicKey, block), ciphertext);
        EXPECT_EQ(session->Decrypt({CKM_RSA_X_509}, privateKey, ciphertext), block);
    }
    // One block has the right length but exceeds a modulus of 128 bytes, the other is one byte too
    // long.
    for (const Blob& tooLarge : {Blob(128, 0xFF), Blob(129, 0x01)}) {
        EXPECT_EQ(ResultOf([&] { session->Sign({CKM_RSA_X_509}, privateKey, tooLarge); }), CKR_FUNCTION_FAILED);
    }
}

TEST_P(RsaMechanisms, EncryptAndDecrypt) {
    // Encryption pads with random bytes, so two ciphertexts of one message differ and cannot be
    // compared. Instead, each side decrypts what the other has encrypted.
    EXPECT_EQ(rsa.Decrypt(session->Encrypt({CKM_RSA_PKCS}, publicKey, kMessage)), kMessage);
    EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, privateKey, rsa.Encrypt(kMessage)), kMessage);
    const auto encrypt = [&](CK_MECHANISM_TYPE type, const Blob& data) {
        return ResultOf([&] { session->Encrypt({type}, publicKey, data); });
    };
    // The padding needs eleven bytes, and a raw block has to be below the modulus.
    EXPECT_EQ(encrypt(CKM_RSA_PKCS, Blob(129)), CKR_DATA_LEN_RANGE);
    // With a modulus of 128 bytes, 128 - 11 = 117 bytes are the most that fit, so 118 is the first
    // length to be refused.
    EXPECT_EQ(encrypt(CKM_RSA_PKCS, Blob(118)), CKR_DATA_LEN_RANGE);
    // The length is right here and the value is not, hence another code than above.
    EXPECT_EQ(encrypt(CKM_RSA_X_509, Blob(128, 0xFF)), CKR_DATA_INVALID);
    // Raw encryption of a block that starts with 0x11 gives a ciphertext of the right length,
    // whose decryption lacks the leading 00 02 of the padding.
    const Blob badPadding = rsa.Encrypt(Blob(128, 0x11), RsaPadding::None);
    EXPECT_EQ(ResultOf([&] { session->Decrypt({CKM_RSA_PKCS}, privateKey, badPadding); }), CKR_ENCRYPTED_DATA_INVALID);
    for (const CK_MECHANISM_TYPE type : {CKM_RSA_PKCS, CKM_RSA_X_509}) {
        // One byte less and one byte more than the modulus. The length is reported before any
        // question of padding, so the code differs from that of bad padding.
        for (const Blob& notABlock : {Blob(127, 0x01), Blob(129, 0x01)}) {
            EXPECT_EQ(ResultOf([&] { session->Decrypt({type}, privateKey, notABlock); }), CKR_ENCRYPTED_DATA_LEN_RANGE)
                << type << ", " << notABlock.size() << " bytes";
        }
    }
}

// A caller may ask for the length first and fetch the result afterwards. The module has to
// remember that it has decrypted even if nothing came out, so an empty result must not pass for
// one still to be computed.
TEST_P(RsaMechanisms, ComputeEvenAnEmptyResultOnlyOnce) {
    // The block is put together by hand: 00 02, then 125 bytes of padding that are not zero, then
    // the 00 that ends them. That makes 128 bytes and leaves none for the message.
    const Blob ciphertext = rsa.Encrypt(Blob{0x00, 0x02} + Blob(125, 0x55) + Blob{0x00}, RsaPadding::None);
    CK_MECHANISM mechanism{CKM_RSA_PKCS};
    CK_BYTE buffer[1];
    CK_ULONG length = 1;
    ASSERT_EQ(C_DecryptInit(*session, &mechanism, privateKey), CKR_OK);
    // With a null buffer this asks only for the length, but the padding has to be removed to know
    // it, so the decryption happens here.
    ASSERT_EQ(C_Decrypt(*session, Input(ciphertext), ciphertext.size(), nullptr, &length), CKR_OK);
    // From here on, only commands of the second call are counted.
    card->ForgetCommands();
    EXPECT_EQ(C_Decrypt(*session, Input(ciphertext), ciphertext.size(), buffer, &length), CKR_OK);
    EXPECT_EQ(length, 0u);
    // A second decryption would show here in the run with the key on the card, as it would need
    // commands again.
    EXPECT_EQ(card->CountCommands(), 0u);
}

// Bool gives both parameters, and the function turns them into the ends of the test names, as in
// EncryptAndDecrypt/OnCard.
INSTANTIATE_TEST_SUITE_P(, RsaMechanisms, testing::Bool(),
                         [](const auto& info) { return info.param ? "OnCard" : "InMemory"; });

class Mechanisms : public TokenTest {
protected:
    Mechanisms() { Open("pkcs15"); }

    // The class, the type and the value are all it gives, so the use and protection flags of the
    // key are the module's defaults.
    CK_OBJECT_HANDLE CreateDES3Key(const Blob& value, bool onToken = false) {
        return session->Create(
            {{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_TOKEN, onToken}, {CKA_VALUE, value}});
    }

    // Sixteen bytes make a DES3 key of two parts, the first of which serves again as the third.
    // That is why the reference uses OpenSSL's des_ede ciphers and not des_ede3.
    const Blob keyValue = hex2blob("0123456789abcdeffedcba9876543210");
    // Three whole blocks, so that the modes without padding take it too.
    const Blob plaintext{"twenty-four bytes of it."};
    // Not const, because the parameter pointer of a CK_MECHANISM is not.
    Blob iv = hex2blob("0001020304050607");
};

TEST_F(Mechanisms, DigestAsOpenSslDoes) {
    const std::pair<CK_MECHANISM_TYPE, const char*> kHashes[] = {
        {CKM_SHA_1, "SHA1"},    {CKM_SHA224, "SHA224"},       {CKM_SHA256, "SHA256"}, {CKM_SHA384, "SHA384"},
        {CKM_SHA512, "SHA512"}, {CKM_RIPEMD160, "RIPEMD160"}, {CKM_MD5, "MD5"}};
    for (const auto& [type, name] : kHashes) {
        Blob expected(EVP_MAX_MD_SIZE);
        size_t size = 0;
        ASSERT_TRUE(EVP_Q_digest(nullptr, name, nullptr, kMessage.data(), kMessage.size(), expected.data(), &size));

        CK_MECHANISM mechanism{type};
        Blob digest(size);
        // One byte short at first, for example 19 for SHA-1. The refusal has to leave the digest
        // running and put the needed length, 20, into `length`; the second call depends on both,
        // as nothing is set up again in between.
        CK_ULONG length = size - 1;
        ASSERT_EQ(C_DigestInit(*session, &mechanism), CKR_OK);
        EXPECT_EQ(C_Digest(*session, Input(kMessage), kMessage.size(), digest.data(), &length), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(C_Digest(*session, Input(kMessage), kMessage.size(), digest.data(), &length), CKR_OK);
        EXPECT_EQ(digest, expected.slice(0, size)) << name;
    }
    // Two that OpenSSL no longer has, by the vectors of their standards for "abc".
    const std::pair<CK_MECHANISM_TYPE, const char*> kOlder[] = {{CKM_MD2, "da853b0d3f88d99b30283a69e6ded6bb"},
                                                                {CKM_RIPEMD128, "c14a12199c66e4ba84636b0f69144c77"}};
    // Both digests have 16 bytes.
    for (const auto& [type, expected] : kOlder) {
        CK_MECHANISM mechanism{type};
        Blob digest(16);
        CK_ULONG length = digest.size();
        ASSERT_EQ(C_DigestInit(*session, &mechanism), CKR_OK);
        EXPECT_EQ(C_DigestKey(*session, 1), CKR_FUNCTION_NOT_SUPPORTED);  // And the digest goes on.
        ASSERT_EQ(C_Digest(*session, Input("abc"), 3, digest.data(), &length), CKR_OK);
        EXPECT_EQ(digest, hex2blob(expected));
    }
    // A mechanism that the module knows, but not one for digests.
    CK_MECHANISM noDigest{CKM_RSA_PKCS};
    EXPECT_EQ(C_DigestInit(*session, &noDigest), CKR_MECHANISM_INVALID);
}

TEST_F(Mechanisms, EncipherAsOpenSslDoesInMemoryAndOnTheCard) {
    // The expected ciphertext is the same for both places, so a key on the card has to agree with
    // OpenSSL just as one in memory does.
    for (const bool onToken : {false, true}) {
        const auto key = CreateDES3Key(keyValue, onToken);
        for (const CK_MECHANISM_TYPE type : {CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD}) {
            SCOPED_TRACE(testing::Message() << type << (onToken ? " on the card" : ""));
            const bool chains = type != CKM_DES3_ECB;
            // ECB gets the pointer with length 0, which stands for no parameter.
            const CK_MECHANISM mechanism{type, iv.data(), chains ? iv.size() : 0};
            // Only CKM_DES3_CBC_PAD adds padding: its ciphertext has 32 bytes, those of the other
            // two have 24.
            const Blob ciphertext = OpenSslDES3(chains ? EVP_des_ede_cbc() : EVP_des_ede_ecb(), keyValue, iv,
                                                type == CKM_DES3_CBC_PAD, plaintext);
            EXPECT_EQ(session->Encrypt(mechanism, key, plaintext), ciphertext);
            EXPECT_EQ(session->Decrypt(mechanism, key, ciphertext), plaintext);
        }
    }
}

// A call that reports too little room must neither lose its output nor take its input a second
// time when it is repeated.
TEST_F(Mechanisms, KeepACiphersOutputUntilThereIsRoomForIt) {
    CK_MECHANISM mechanism{CKM_DES3_CBC_PAD, iv.data(), iv.size()};
    ASSERT_EQ(C_EncryptInit(*session, &mechanism, CreateDES3Key(keyValue)), CKR_OK);
    Blob ciphertext;
    // Each step gets no room at first, and then exactly what it has asked for.
    const auto collect = [&](const auto& step) {
        // The buffer is there but its length is 0, so this is a real attempt and not a question
        // for the length, which a null pointer would be.
        Blob buffer(1);
        CK_ULONG length = 0;
        // Success without room means that the step had nothing to give out. Otherwise `length` now
        // holds what it needs, and the same step is repeated with the same input.
        if (step(buffer.data(), &length) == CKR_OK) return;
        buffer = Blob(length);
        EXPECT_EQ(step(buffer.data(), &length), CKR_OK);
        ciphertext += buffer;
    };
    // The parts have 3, 14 and 7 bytes. After the first no block is complete, after 17 bytes there
    // are two, and after 24 the third.
    for (const Blob& part : {plaintext.slice(0, 3), plaintext.slice(3, 14), plaintext.slice(17)}) {
        collect([&](CK_BYTE* out, CK_ULONG* length) {
            return C_EncryptUpdate(*session, Input(part), part.size(), out, length);
        });
    }
    // The plaintext ends on a block boundary, so the padding is a block of its own: 32 bytes in
    // all. Input taken twice would make the result longer.
    collect([&](CK_BYTE* out, CK_ULONG* length) { return C_EncryptFinal(*session, out, length); });
    EXPECT_EQ(ciphertext, OpenSslDES3(EVP_des_ede_cbc(), keyValue, iv, true, plaintext));
}

TEST_F(Mechanisms, RefuseWhatACipherCannotTake) {
    const auto key = CreateDES3Key(keyValue);
    const auto encrypt = [&](CK_MECHANISM mechanism, size_t size) {
        return ResultOf([&] { session->Encrypt(mechanism, key, Blob(size)); });
    };
    const auto decrypt = [&](CK_MECHANISM mechanism, size_t size) {
        return ResultOf([&] { session->Decrypt(mechanism, key, Blob(size)); });
    };
    // Nine bytes are no whole number of blocks. Encryption and decryption each have their own code
    // for that.
    EXPECT_EQ(encrypt({CKM_DES3_ECB}, 9), CKR_DATA_LEN_RANGE);
    EXPECT_EQ(decrypt({CKM_DES3_ECB}, 9), CKR_ENCRYPTED_DATA_LEN_RANGE);
    EXPECT_EQ(encrypt({CKM_DES_ECB}, 8), CKR_MECHANISM_INVALID);
    // Without an IV, encryption in CBC mode fails while decryption goes ahead.
    EXPECT_EQ(encrypt({CKM_DES3_CBC}, 8), CKR_FUNCTION_FAILED);
    EXPECT_EQ(decrypt({CKM_DES3_CBC}, 8), CKR_OK);
    // Without one, the IV is all zeros.
    EXPECT_EQ(
        session->Decrypt({CKM_DES3_CBC}, key, OpenSslDES3(EVP_des_ede_cbc(), keyValue, Blob(8), false, plaintext)),
        plaintext);
    // An IV has to be one block long, and a length without a pointer is refused as well.
    EXPECT_EQ(decrypt({CKM_DES3_CBC, iv.data(), 7}, 8), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(decrypt({CKM_DES3_CBC, nullptr, 8}, 8), CKR_MECHANISM_PARAM_INVALID);
    // Its last byte, 11, says that there are eleven bytes of padding in a block of eight.
    const Blob unpadded = OpenSslDES3(EVP_des_ede_cbc(), keyValue, iv, false, Blob(8, 0x0B));
    EXPECT_EQ(ResultOf([&] {
                  session->Decrypt({CKM_DES3_CBC_PAD, iv.data(), iv.size()}, key, unpadded);
              }),
              CKR_ENCRYPTED_DATA_INVALID);

    // A key whose kind cannot decrypt says so at once.
    CK_MECHANISM rsa{CKM_RSA_PKCS};
    // The template gives no numbers at all: the kind of the key is enough for the refusal.
    const auto dsa = session->Create({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, CKK_DSA}});
    EXPECT_EQ(C_DecryptInit(*session, &rsa, dsa), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // Any other failure to set a cipher up, and every one of an encryption, is the function's.
    const auto empty = session->Create({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, CKK_RSA}});
    EXPECT_EQ(C_DecryptInit(*session, &rsa, empty), CKR_FUNCTION_FAILED);
    const auto dsaPublic = session->Create({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_KEY_TYPE, CKK_DSA}});
    EXPECT_EQ(C_EncryptInit(*session, &rsa, dsaPublic), CKR_FUNCTION_FAILED);
}

// Each case creates its key twice, with the use in question forbidden and then allowed. The
// allowed run shows that key, mechanism and call fit together, so the refusal in the other can
// only come from the flag.
TEST_F(Mechanisms, StartOnlyAnOperationThatTheKeyIsFor) {
    const OpenSslKey& rsa = SampleRsaKey();
    const Attributes publicKey{
        {CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsa.Number("n")}, {CKA_PUBLIC_EXPONENT, rsa.Number("e")}};
    const Attributes privateKey{{CKA_CLASS, CKO_PRIVATE_KEY},
                                {CKA_KEY_TYPE, CKK_RSA},
                                {CKA_MODULUS, rsa.Number("n")},
                                {CKA_PUBLIC_EXPONENT, rsa.Number("e")},
                                {CKA_PRIVATE_EXPONENT, rsa.Number("d")},
                                {CKA_PRIME_1, rsa.Number("rsa-factor1")},
                                {CKA_PRIME_2, rsa.Number("rsa-factor2")}};
    const Attributes secretKey{{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_VALUE, keyValue}};
    using Init = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
    // The keys are held by reference, so the table must not outlive the three templates above. The
    // use is the attribute that decides the case; for signing with recovery that is CKA_SIGN too.
    const struct {
        const char* call;
        Init init;
        const Attributes& key;
        CK_ATTRIBUTE_TYPE use;
        CK_MECHANISM_TYPE mechanism;
    } cases[] = {
        {"sign", C_SignInit, privateKey, CKA_SIGN, CKM_RSA_PKCS},
        {"sign with recovery", C_SignRecoverInit, privateKey, CKA_SIGN, CKM_RSA_PKCS},
        {"decrypt", C_DecryptInit, privateKey, CKA_DECRYPT, CKM_RSA_PKCS},
        {"verify", C_VerifyInit, publicKey, CKA_VERIFY, CKM_RSA_PKCS},
        {"encrypt", C_EncryptInit, publicKey, CKA_ENCRYPT, CKM_RSA_PKCS},
        {"sign with a secret key", C_SignInit, secretKey, CKA_SIGN, CKM_RSA_PKCS},
        {"verify with a secret key", C_VerifyInit, secretKey, CKA_VERIFY, CKM_RSA_PKCS},
        {"encrypt with a secret key", C_EncryptInit, secretKey, CKA_ENCRYPT, CKM_DES3_ECB},
        {"decrypt with a secret key", C_DecryptInit, secretKey, CKA_DECRYPT, CKM_DES3_ECB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        for (const bool allowed : {false, true}) {
            // The template is taken without its own entry for the use, if it has one, and gets the
            // wanted value instead, so that the two runs differ in nothing else.
            const auto key = session->Create(c.key.Without(c.use, {{c.use, allowed}}));
            // A session of its own, whose operation no other case has begun.
            const Pkcs11Session own(Module());
            CK_MECHANISM mechanism{c.mechanism};
            EXPECT_EQ(c.init(own, &mechanism, key), allowed ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED);
        }
    }
}

// For a secret key, CKM_RSA_PKCS has nothing to do with RSA: the module computes a MAC with the
// cipher of the key's type, and verifying compares against it.
TEST_F(Mechanisms, SignWithASecretKeyAsACbcMac) {
    const auto key = CreateDES3Key(keyValue);
    const Blob mac = session->Sign({CKM_RSA_PKCS}, key, plaintext);
    EXPECT_EQ(Verify({CKM_RSA_PKCS}, key, plaintext, mac), CKR_OK);
    EXPECT_EQ(Verify({CKM_RSA_PKCS}, key, kMessage, mac), CKR_SIGNATURE_INVALID);
    // A MAC that lacks its first byte must not pass, so the length counts as well.
    EXPECT_EQ(Verify({CKM_RSA_PKCS}, key, plaintext, mac.slice(1)), CKR_SIGNATURE_INVALID);
    // Same data and MAC, but a freshly generated key.
    EXPECT_EQ(Verify({CKM_RSA_PKCS}, GenerateKey({CKM_DES3_KEY_GEN}, {}), plaintext, mac), CKR_SIGNATURE_INVALID);

    // Each key type names one of the library's ciphers.
    for (const CK_KEY_TYPE type : {CKK_RC2, CKK_CAST128, CKK_AES}) {
        const auto other =
            session->Create({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, type}, {CKA_VALUE, Blob(16, 0x5A)}});
        EXPECT_EQ(Verify({CKM_RSA_PKCS}, other, plaintext, session->Sign({CKM_RSA_PKCS}, other, plaintext)), CKR_OK)
            << type;
    }
}

TEST_F(Mechanisms, GenerateSessionKeysInSoftware) {
    // The two templates disagree on purpose. The size in the public one counts, 768 and not 1024,
    // and the wish for a token object has no effect: the key stays in the session.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{768}}, {CKA_TOKEN, true}},
                                   {{CKA_MODULUS_BITS, CK_ULONG{1024}}});
    EXPECT_EQ(Number(pair.publicKey, CKA_MODULUS_BITS), 768u);
    EXPECT_FALSE(Flag(pair.publicKey, CKA_TOKEN));
    // OpenSSL checks the signature with the public half, which shows that the two generated keys
    // belong together.
    EXPECT_TRUE(RsaKeyOf(pair.publicKey)
                    .Verifies("SHA1", kMessage, session->Sign({CKM_SHA1_RSA_PKCS}, pair.privateKey, kMessage)));
    EXPECT_EQ(Number(GenerateKey({CKM_DES_KEY_GEN}, {}), CKA_VALUE_LEN), 8u);

    // An unknown mechanism for a secret key and a wrong one for a pair are refused with different
    // codes.
    EXPECT_EQ(ResultOf([&] { GenerateKey({CKM_AES_KEY_GEN}, {}); }), CKR_MECHANISM_INVALID);
    EXPECT_EQ(ResultOf([&] { GeneratePair({CKM_RSA_PKCS}, {}, {}); }), CKR_ARGUMENTS_BAD);
    CK_BYTE parameter = 0;
    // The mechanism takes no parameter; the curve comes from the templates.
    EXPECT_EQ(ResultOf([&] { GeneratePair({CKM_EC_KEY_PAIR_GEN, &parameter, 1}, {}, {}); }), CKR_ARGUMENTS_BAD);

    // The private template's curve counts.
    const Blob p256 = hex2blob("06082a8648ce3d030107"), p384 = hex2blob("06052b81040022");
    // The other way round than the RSA size above: where the templates disagree, the private one
    // decides.
    const Pair ec = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_EC_PARAMS, p384}}, {{CKA_EC_PARAMS, p256}});
    const Pair p256Only = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_EC_PARAMS, p256}}, {});
    // The second pair has P-256 alone, so equal parameters show that P-384 was not used.
    EXPECT_EQ(session->Get(ec.publicKey, CKA_EC_PARAMS), session->Get(p256Only.publicKey, CKA_EC_PARAMS));
    // Explicit parameters, and the whole point without an OCTET STRING.
    EXPECT_EQ(session->Get(ec.publicKey, CKA_EC_PARAMS), tul::ExpandNamedCurve(p256));
    EXPECT_EQ(session->Get(ec.publicKey, CKA_EC_POINT), EcKeyOf(ec.publicKey, p256).UncompressedPoint());
}

// Four groups of keys follow: generated secret keys, keys that came in from outside, generated RSA
// pairs, and public keys. For each, the flags are read back and, where it matters, it is tried
// whether the module acts on them.
TEST_F(Mechanisms, GiveAGeneratedKeyTheAttributesItWasAskedFor) {
    const auto wrappingKey = CreateDES3Key(keyValue);
    const auto wrap = [&](CK_OBJECT_HANDLE key) { return Wrap({CKM_DES3_ECB}, wrappingKey, key); };
    // The lists expected below follow the order of the types in this loop, so a type added or
    // moved here changes them all.
    const auto flags = [&](CK_OBJECT_HANDLE key) {
        std::vector<bool> read;
        for (const CK_ATTRIBUTE_TYPE type : {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_WRAP, CKA_PRIVATE, CKA_LOCAL,
                                             CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE}) {
            read.push_back(Flag(key, type));
        }
        return read;
    };
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;

    const auto kept = GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_SENSITIVE, true},
                                                       {CKA_EXTRACTABLE, false},
                                                       {CKA_WRAP, false},
                                                       {CKA_PRIVATE, false},
                                                       {CKA_LABEL, "kept"}});
    // The first four flags are as asked. The key was made here, and was sensitive and not
    // extractable from the start, so the last three are set.
    EXPECT_THAT(flags(kept), ElementsAre(true, false, false, false, true, true, true));
    EXPECT_EQ(Number(kept, CKA_KEY_GEN_MECHANISM), CKM_DES3_KEY_GEN);
    EXPECT_EQ(session->FindAll({{CKA_LABEL, "kept"}}), std::vector{kept});
    EXPECT_EQ(TryGet(kept, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);
    // Wrapping would carry the value out under another key, so it is refused along with the direct
    // read.
    EXPECT_EQ(ResultOf([&] { wrap(kept); }), CKR_KEY_UNEXTRACTABLE);
    // Neither flag can be turned back, and the read after both attempts shows that the value is
    // still withheld.
    EXPECT_EQ(Set(kept, {{CKA_EXTRACTABLE, true}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(Set(kept, {{CKA_SENSITIVE, false}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(TryGet(kept, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);

    // What it is not asked to be, it is not.
    const auto unasked = GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_SENSITIVE, true}});
    // Compared with `kept`, only wrapping and privacy differ: they are on unless the template
    // turns them off. Extractable is off unless asked for.
    EXPECT_THAT(flags(unasked), ElementsAre(true, false, true, true, true, true, true));
    EXPECT_EQ(ResultOf([&] { wrap(unasked); }), CKR_KEY_UNEXTRACTABLE);

    const auto open = GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_SENSITIVE, false}, {CKA_EXTRACTABLE, true}});
    // Still local, but a key that starts readable and extractable has lost both of the last two
    // flags for good.
    EXPECT_THAT(flags(open), ElementsAre(false, true, true, true, true, false, false));
    const Blob value = session->Get(open, CKA_VALUE);
    // The value is a whole number of blocks, so wrapping it is plain ECB encryption without
    // padding, and OpenSSL can check it from the value just read.
    EXPECT_EQ(wrap(open), OpenSslDES3(EVP_des_ede_ecb(), keyValue, {}, false, value));

    // Keys that have been seen in the clear never were sensitive.
    EXPECT_THAT(flags(CreateDES3Key(keyValue)), ElementsAre(false, false, true, true, false, false, false));
    const auto imported = ImportPrivateKey(SampleRsaKey(), false);
    EXPECT_FALSE(Flag(imported, CKA_ALWAYS_SENSITIVE));
    EXPECT_FALSE(Flag(imported, CKA_NEVER_EXTRACTABLE));
    // There is no mechanism to name for a key that was not generated here.
    EXPECT_EQ(Number(CreateDES3Key(keyValue), CKA_KEY_GEN_MECHANISM), CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(Number(imported, CKA_KEY_GEN_MECHANISM), CK_UNAVAILABLE_INFORMATION);

    // Like `flags`, with the uses of a private key in place of CKA_WRAP; here too the order of the
    // types is that of the expected lists.
    const auto pairFlags = [&](CK_OBJECT_HANDLE key) {
        std::vector<bool> read;
        for (const CK_ATTRIBUTE_TYPE type :
             {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_PRIVATE, CKA_LOCAL, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE,
              CKA_SIGN, CKA_SIGN_RECOVER, CKA_DECRYPT, CKA_UNWRAP, CKA_DERIVE}) {
            read.push_back(Flag(key, type));
        }
        return read;
    };
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_LABEL, "pair"}, {CKA_VERIFY, false}},
                                   {{CKA_LABEL, "pair"}, {CKA_SENSITIVE, false}, {CKA_EXTRACTABLE, true}});
    // Each half takes its label from its own template; the order in which they are found does not
    // matter here.
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "pair"}}), UnorderedElementsAre(pair.publicKey, pair.privateKey));
    EXPECT_FALSE(Flag(pair.publicKey, CKA_VERIFY));
    EXPECT_TRUE(Flag(pair.publicKey, CKA_LOCAL));
    EXPECT_EQ(Number(pair.publicKey, CKA_KEY_GEN_MECHANISM), CKM_RSA_PKCS_KEY_PAIR_GEN);
    EXPECT_EQ(Number(pair.privateKey, CKA_KEY_GEN_MECHANISM), CKM_RSA_PKCS_KEY_PAIR_GEN);
    // Readable and extractable as asked, so the two flags on its past are off. All the uses listed
    // are on except derivation.
    EXPECT_THAT(pairFlags(pair.privateKey),
                ElementsAre(false, true, true, true, false, false, true, true, true, true, false));
    EXPECT_EQ(TryGet(pair.privateKey, CKA_PRIVATE_EXPONENT), CKR_OK);
    const Pair usual = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {});
    // With empty templates the private key is sensitive and not extractable, and its past flags
    // are on; the uses are the same.
    EXPECT_THAT(pairFlags(usual.privateKey),
                ElementsAre(true, false, true, true, true, true, true, true, true, true, false));
    EXPECT_EQ(TryGet(usual.privateKey, CKA_PRIVATE_EXPONENT), CKR_ATTRIBUTE_SENSITIVE);

    // A public key, generated or created, does all that a public key may do, and nobody has said it is trusted.
    const auto created = session->Create({{CKA_CLASS, CKO_PUBLIC_KEY},
                                          {CKA_MODULUS, SampleRsaKey().Number("n")},
                                          {CKA_PUBLIC_EXPONENT, SampleRsaKey().Number("e")}});
    for (const CK_OBJECT_HANDLE key : {usual.publicKey, created}) {
        for (const CK_ATTRIBUTE_TYPE type : {CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP}) {
            EXPECT_TRUE(Flag(key, type)) << key << " " << type;
        }
        EXPECT_FALSE(Flag(key, CKA_TRUSTED));
        // The template of `created` names no key type, so RSA is what the module takes it for.
        EXPECT_EQ(Number(key, CKA_KEY_TYPE), CKK_RSA);
    }
}

}  // namespace
}  // namespace test
