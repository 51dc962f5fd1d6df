/*
 * Tests the secret key types through the generic Key wrapper and KeyReg: making key bytes,
 * exporting and importing, refusing bad parameters, and handing IV and cipher to an Algorithm.
 * Expected exports are built by hand with BERCoder, as a sequence of the type name and an inner
 * sequence of fields. Noise supplies repeatable key bytes, with seed 2 for the IVs. Failures are
 * compared by exact class, place and message, so a change of wording in the key classes shows up
 * here.
 */
#include "lib/crypto/secret/block_cipher_key.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::CipherKey;
using test::FailureOf;
using test::Noise;
using SecretKeys = test::SymmetricFixture;

BERCoder Name(std::string_view name) {
    return BERCoder(tag::IA5String, AsBytes(name));
}

BERCoder Bytes(const Blob& bytes = {}) {
    return ber::OctetString(bytes);
}

const Blob kDefaultKdfSettings = hex2blob("300a16065348413531320400");

// The refusal cases address the inner fields by index: 8 is the key size and 9 the IV, which may
// be absent.
BERCoder ExportedDesKey() {
    return ber::Sequence(Name("BlockCipher"),
                         ber::Sequence(Name("DES"), Bytes(Noise(8)), Name("CFB"), Bytes(), Name("ISO"), Bytes(),
                                       Name("KDF1"), Bytes(kDefaultKdfSettings), ber::Integer(8), Bytes(Noise(8, 2))));
}

TEST_F(SecretKeys, GenerateAndDeriveTheSizeThatTheirCipherTakes) {
    const struct {
        const char* type;
        int32_t keySize;
        // Bytes that result from asking for keySize: AES has no key below 16 bytes, so 10 becomes
        // 16, while the stream cipher takes 10 as it is.
        size_t made;
    } defaults[] = {{"BlockCipher", 10, 16},  {"StreamCipher", 10, 10}, {"CBCMAC", 10, 16},
                    {"RetailCFBMAC", 10, 16}, {"SecretKeyMAC", 10, 16}, {"HashMAC", 20, 20}};
    for (const auto& row : defaults) {
        SCOPED_TRACE(row.type);
        Key key(row.type);
        test::CountingGenerator generator;
        key.Generate(&generator);
        // Taken between Generate and Derive, so the clone must keep the generated bytes while the
        // original gets derived ones.
        const auto clone = key.get()->Clone();
        key.Derive(Blob("secret"), Blob("salt"));
        EXPECT_EQ(clone->GetBlobParam(KeyParam::RawKey), test::CountingGenerator().RandomBytes(row.made));
        // The derived key is the beginning of the SHA-512 digest of the secret followed by the
        // salt.
        EXPECT_EQ(key.GetBlobParam(KeyParam::RawKey), Digest("SHA512", AsBytes("secretsalt")).slice(0, row.made));
        // KeySize still reports the size asked for, such as 10, even where 16 bytes were made.
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), row.keySize);
        EXPECT_STREQ(KeyReg::GetName(clone->GetCreatePointer()), row.type);
        EXPECT_EQ(clone->CreateAlgorithm(AlgorithmMode::Encrypt, Blob()), nullptr);
    }
    Key longKey("HashMAC");
    longKey.SetParam(KeyParam::KeySize, 70);
    longKey.Derive(Blob("secret"), {});
    // The digest has only 64 bytes, so the last 6 of the 70 are zero.
    EXPECT_EQ(longKey.GetBlobParam(KeyParam::RawKey), Digest("SHA512", AsBytes("secret")) + Blob(6));
}

TEST_F(SecretKeys, TravelInTheirOwnFormats) {
    const BERCoder kdf = Bytes(kDefaultKdfSettings);
    const BERCoder keys[] = {
        ExportedDesKey(),
        ber::Sequence(Name("StreamCipher"),
                      // A stored key size is taken as it stands, also one that the cipher would not take.
                      ber::Sequence(Name("ARC4"), Bytes(Noise(5)), Name("KDF1"), kdf, ber::Integer(300))),
        ber::Sequence(Name("CBCMAC"), ber::Sequence(Name("DES"), Bytes(Noise(8)), Bytes(Noise(8, 2)))),
        ber::Sequence(Name("RetailCFBMAC"), ber::Sequence(Name("DES"), Bytes(Noise(16)), Bytes(Noise(8, 2)))),
        ber::Sequence(Name("HashMAC"), ber::Sequence(Bytes(Noise(33)), Name("MD5"), Bytes(), Name("KDF1"), kdf)),
    };
    for (const BERCoder& exported : keys) {
        // The type name in the first field selects the class, and the same name is checked again
        // by Import, which takes the whole structure.
        const auto key = KeyReg::CreateKey(AsText(exported[0].getValue()));
        key->Import(exported.Export());
        EXPECT_EQ(key->Clone()->Export(KeyExportType::Secret), exported.Export());
        EXPECT_EQ(test::ErrorOf<InvalidKeyException>([&] { key->Export(KeyExportType::Public); }), "wrong type");
        // The inner sequence alone lacks the type name and is refused.
        EXPECT_EQ(test::ErrorOf<InvalidKeyException>([&] { key->Import(exported[1].Export()); }), "wrong format");
    }
    // A new key exports empty key bytes and its default names, and leaves out the IV field
    // altogether, so this structure has nine inner fields instead of ten.
    EXPECT_EQ(
        Key("BlockCipher").Export(),
        ber::Sequence(Name("BlockCipher"), ber::Sequence(Name("AES"), Bytes(), Name("CBC"), Bytes(), Name("PKCS5"),
                                                         Bytes(), Name("KDF1"), kdf, ber::Integer(10)))
            .Export());
}

TEST_F(SecretKeys, ImportRefusesOtherStructures) {
    const struct {
        // Changes the inner sequence only. Where two fields go, index 9 is erased before 8,
        // because erasing 8 first would move the last field down to 8.
        void (*damage)(BERCoder& fields);
        // Tells how far Import got. A wrong number or type of fields is found before the key
        // changes, so the default AES remains; a bad key size is found after the cipher was set,
        // so DES remains. A failed import may therefore leave the key changed.
        const char* cipherAfterwards;
    } cases[] = {
        {[](BERCoder& fields) { fields.eraseComponent(9), fields.eraseComponent(8); }, "AES"},
        {[](BERCoder& fields) { fields.append(Bytes()); }, "AES"},
        {[](BERCoder& fields) { fields[9] = ber::Integer(1); }, "AES"},
        {[](BERCoder& fields) { fields[8] = ber::Integer(-1); }, "DES"},
        {[](BERCoder& fields) { fields[8] = ber::Integer(1 << 30); }, "DES"},
    };
    for (const auto& row : cases) {
        BERCoder exported = ExportedDesKey();
        row.damage(exported[1]);
        BlockCipherKey key;
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.Import(exported.Export()); }),
                  "BlockCipherKey::Import: wrong format");
        EXPECT_EQ(key.GetTextParam(KeyParam::Cipher), row.cipherAfterwards);
    }
}

TEST_F(SecretKeys, CipherKeysRefuseInTheirOwnWords) {
    using BadParameter = InvalidAlgorithmParameterException;
    for (const std::string type : {"BlockCipher", "StreamCipher"}) {
        Key key(type);
        // SetParam itself checks the range 0 to 2^30 and throws the parameter exception on either
        // side of it.
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.SetParam(KeyParam::KeySize, -1); }),
                  type + "Key::SetParam: bad key size");
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.SetParam(KeyParam::KeySize, (1 << 30) + 1); }),
                  type + "Key::SetParam: bad key size");
        // These sizes pass that range check and reach SetKeySize, where the cipher has no such
        // key; hence the other class and place. 257 is one more than ARC4's longest key.
        for (const int32_t size : {257, 1 << 30}) {
            EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::KeySize, size); }),
                      type + "Key::SetKeySize: bad key size");
        }
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.SetParam(KeyParam::Modulus, Blob(1)); }),
                  type + "Key::SetParam: unknown id");
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.SetParam(KeyParam::BlockSize, 8); }),
                  type + "Key::SetParam: unknown id");
        // The id is valid only with the matching getter: KeySize is a number, so asking for it as
        // a blob counts as unknown.
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.GetBlobParam(KeyParam::KeySize); }),
                  type + "Key::GetParam: unknown id");
        EXPECT_EQ(FailureOf<BadParameter>([&] { key.GetParam(KeyParam::Modulus); }),
                  type + "Key::GetParam: unknown id");
        EXPECT_EQ(FailureOf<NoSuchAlgorithmException>([&] { Algorithm(key, AlgorithmMode::MAC); }),
                  type + "Key::CreateAlgorithm: wrong mode");

        // A size of 0 stands for the present key bytes, so it passes only while there are none.
        key.SetParam(KeyParam::KeySize, 0);
        key.SetParam(KeyParam::RawKey, Noise(16));
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::KeySize, 0); }),
                  type + "Key::SetKeySize: bad key size");
    }
}

TEST_F(SecretKeys, MacKeysRefuseInTheirOwnWords) {
    for (const std::string type : {"CBCMAC", "RetailCFBMAC", "SecretKeyMAC", "HashMAC"}) {
        Key key(type);
        // MAC keys report an unknown id as InvalidKeyException, unlike the cipher keys, so a
        // caller that handles both has to catch both classes.
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::Mode, "CBC"); }),
                  type + "Key::SetParam: unknown id");
        EXPECT_EQ(FailureOf<NoSuchAlgorithmException>([&] { Algorithm(key, AlgorithmMode::Encrypt); }),
                  type + "Key::CreateAlgorithm: wrong mode");
        // HashMAC has no block cipher to limit its sizes: keys of 33 and 70 bytes pass above, and
        // its format has no IV.
        if (type == "HashMAC") continue;
        // A size set by hand must fit the cipher exactly; 12 isn't rounded up to 16 as the default
        // 10 is when a key is made.
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::KeySize, 12); }),
                  type + "Key::SetKeySize: bad size");
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::IV, Blob(7)); }),
                  type + "Key::SetIV: bad size");
    }
}

TEST_F(SecretKeys, AnEncryptionUsesUpTheIV) {
    Key key = CipherKey("BlockCipher", "DES", Noise(8));
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::IV, Blob(16)); }),
              "BlockCipherKey::SetIV: bad vector size");
    key.SetParam(KeyParam::IV, Noise(8, 2));
    // Made before the encryptions to show that creating a decryption leaves the IV in the key.
    Algorithm decryption(key, AlgorithmMode::Decrypt);
    // The output starts with the IV, and padding gives even an empty message a block, so the first
    // 8 bytes show which IV was used.
    EXPECT_EQ(Algorithm(key, AlgorithmMode::Encrypt).Process({}).slice(0, 8), Noise(8, 2));
    // The first encryption took the IV, so this one starts from zeros. Set the IV again before
    // each encryption that needs its own.
    EXPECT_EQ(Algorithm(key, AlgorithmMode::Encrypt).Process({}).slice(0, 8), Blob(8));
}

TEST_F(SecretKeys, ANewCipherDiscardsTheKeyBytesButAnUnknownOneDoesNot) {
    Key key = CipherKey("BlockCipher", "Rijndael", Noise(16));
    // Rijndael is accepted as another name, but the key reports AES.
    EXPECT_EQ(key.GetTextParam(KeyParam::Cipher), "AES");
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::EffectiveKeyLength, 8); }),
              "BlockCipherKey::SetParam: Parameter not supported");
    // Names are case-sensitive. The lookup fails before the old cipher is given up, so the key
    // bytes survive.
    EXPECT_THROW(key.SetParam(KeyParam::Cipher, "rc2"), NoSuchAlgorithmException);
    EXPECT_EQ(key.GetBlobParam(KeyParam::RawKey), Noise(16));

    // A cipher name may also come as a Blob. Changing the cipher empties the key bytes, so set the
    // cipher first and the key after it.
    key.SetParam(KeyParam::Cipher, Blob("RC2"));
    EXPECT_EQ(key.GetBlobParam(KeyParam::RawKey), Blob());
    EXPECT_EQ(key.GetParam(KeyParam::BlockSize), 8);
    key.SetParam(KeyParam::EffectiveKeyLength, 8);
    // The effective length has to survive cloning along with the cipher.
    EXPECT_EQ(key.get()->Clone()->GetParam(KeyParam::EffectiveKeyLength), 8);
}

TEST_F(SecretKeys, ASubclassCanSupplyItsOwnCipherOnFirstUse) {
    struct KeyOnCard : BlockCipherKey {
        IBlockCipher& GetBlockCipher() const override {
            // Peek looks without creating a cipher. The check keeps later calls from loading the
            // key again, and it must come before the base method, which would otherwise supply the
            // default cipher.
            if (!CipherComponent().Peek()) {
                CipherComponent().SetByName("DES");
                CipherComponent()->SetRawKey(Noise(8));
            }
            return BlockCipherKey::GetBlockCipher();
        }
    };
    // Nine bytes run over one DES block, so chaining and padding must agree too. Neither key has
    // an IV set, so both start alike.
    EXPECT_EQ(Algorithm(KeyOnCard(), AlgorithmMode::Encrypt).Process(Noise(9)),
              Algorithm(CipherKey("BlockCipher", "DES", Noise(8)), AlgorithmMode::Encrypt).Process(Noise(9)));
}

}  // namespace
}  // namespace tul
