/*
 * Checks how a block cipher whose work is done on a card is fitted to the one-block interface of
 * IBlockCipher, and how such a key gets into a token. Software DES plays the card: ScriptedCipher
 * passes its calls to lambdas, and KeyStoringToken keeps the imported key in memory. Both take the
 * helper DecipherPadded for cards that insist on a padding block behind the data.
 */
#include "lib/cards/token/block_cipher_token.h"
#include "lib/tables/library.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using Deciphering = CipherDialect::Deciphering;
using test::ErrorOf;

// These three belong together: DES under kKey turns kPlain into kEnciphered. Changing one means
// recomputing the others.
const Blob kKey = hex2blob("133457799bbcdff1");
const Blob kPlain = hex2blob("0123456789abcdef");
const Blob kEnciphered = hex2blob("85e813540f0ab405");

/// DES as a card does it that takes two blocks and removes the second, which must be a padding.
Blob DecipherPadded(const IBlockCipher& des, const Blob& cryptogram, bool chained) {
    Blob plain(cryptogram.size());
    // Deciphers each block on its own. The cryptogram must hold two whole blocks, since the code
    // below reads the second.
    for (size_t i = 0; i < plain.size(); i += 8) des.Decrypt(&cryptogram[i], &plain[i]);
    // For a chaining card the second block is also XORed with the first cryptogram block. The
    // first block needs nothing, as if chained to a zero vector.
    for (size_t i = 0; chained && i < 8; ++i) plain[8 + i] ^= cryptogram[i];
    EXPECT_EQ(plain.slice(8), hex2blob("8000000000000000"));
    return plain.slice(0, 8);
}

// The block is taken by value and enciphered in place, so the caller's copy stays as it was.
Blob Encipher(const IBlockCipher& des, Blob block) {
    des.Encrypt(block.data(), block.data());
    return block;
}

// Hands what would go to a card to two replaceable functions. A test has to set the one it
// reaches, as calling an empty std::function throws. Clones copy the functions along with whatever
// references they captured.
struct ScriptedCipher : OnCardBlockCipher {
    explicit ScriptedCipher(CipherDialect dialect, BlockCipherKeyInfoRecord keyInfo = {})
        : OnCardBlockCipher("ScriptedCipher", std::move(keyInfo), dialect) {}
    std::unique_ptr<IBlockCipher> Clone() const override { return std::make_unique<ScriptedCipher>(*this); }
    Blob EncryptOnCard(const Blob& data) const override { return encrypt(data); }
    Blob DecryptOnCard(const Blob& data) const override { return decrypt(data); }

    std::function<Blob(const Blob&)> encrypt, decrypt;
};

TEST(OnCardBlockCipher, GetsOneBlockThroughACardThatPadsAndChains) {
    InitializeLibrary();
    const auto des = BlockCipherReg::CreateBlockCipher("DES");
    des->SetRawKey(kKey);
    ScriptedCipher cipher({.cryptogramOffset = 1, .deciphering = Deciphering::WithChainedPaddingBlock});
    // The answer is one leading byte, the eight wanted bytes and eight of filler. An offset of 1
    // has to skip the first, and the tail has to be ignored.
    cipher.encrypt = [&](const Blob& data) { return Blob{0x01} + Encipher(*des, data) + Blob(8, 0xEE); };
    cipher.decrypt = [&](const Blob& data) { return DecipherPadded(*des, data, true); };

    Blob block = Encipher(cipher, kPlain);
    EXPECT_EQ(block, kEnciphered);
    // Input and output are the same buffer, so the cipher must not rely on its input once it
    // writes.
    cipher.Decrypt(block.data(), block.data());
    EXPECT_EQ(block, kPlain);
}

TEST(OnCardBlockCipher, TakesTheBlockSizeOfItsCipher) {
    for (const char* wide : {"AES", "Mars", "RC6", "Rijndael", "Serpent", "TwoFish"}) {
        BlockCipherKeyInfoRecord keyInfo;
        keyInfo.cipherName = wide;
        EXPECT_EQ(ScriptedCipher({}, keyInfo).GetBlockSize(), 16u) << wide;
    }
    // Names match by exact spelling: "aes" and "Twofish" fall back to 8 bytes, as does an empty
    // name.
    for (const char* narrow : {"DES", "TripleDES", "", "aes", "Twofish"}) {
        BlockCipherKeyInfoRecord keyInfo;
        keyInfo.cipherName = narrow;
        EXPECT_EQ(ScriptedCipher({}, keyInfo).GetBlockSize(), 8u) << narrow;
    }
}

TEST(OnCardBlockCipher, WritesOneBlockOrThrows) {
    Blob out(16);
    ScriptedCipher cipher({});
    // Of these 200 bytes one block may be written. The second half of `out` must stay untouched.
    cipher.decrypt = [](const Blob&) { return Blob(200, 0xFF); };
    cipher.Decrypt(kPlain.data(), out.data());
    EXPECT_EQ(out, Blob(8, 0xFF) + Blob(8));

    // Seven bytes are less than a block, which has to throw in both directions.
    cipher.encrypt = cipher.decrypt = [](const Blob&) { return Blob(7); };
    EXPECT_THROW(cipher.Encrypt(kPlain.data(), out.data()), SmartcardException);
    EXPECT_THROW(cipher.Decrypt(kPlain.data(), out.data()), SmartcardException);
    // No decrypt function is set here, so the refusal must come before the card would be asked.
    EXPECT_EQ(ErrorOf([&] { ScriptedCipher({.deciphering = Deciphering::None}).Decrypt(kPlain.data(), out.data()); }),
              "function not supported");
}

// Holds a single key. ImportSecretKey replaces it and returns 0 as its handle, and Encrypt and
// Decrypt ignore the handle they get.
struct KeyStoringToken : test::IsoToken, ISecretKeyStore {
    using IsoToken::IsoToken;

    int32_t ImportSecretKey(const BlockCipherKeyInfoRecord& keyInfo, const Blob& value) override {
        stored = BlockCipherReg::CreateBlockCipher(keyInfo.cipherName);
        stored->SetRawKey(value);
        return 0;
    }
    void AddSecretKey(std::unique_ptr<BlockCipherToken> cipher) override {
        AddTokenKey(std::make_unique<BlockCipherTokenKey>(*this, std::move(cipher)));
    }
    Blob Encrypt(int32_t, const Blob& data) override { return Encipher(*stored, data); }
    // This card does not chain, unlike the one scripted above, so the padding block is deciphered
    // independently.
    Blob Decrypt(int32_t, const Blob& data) override { return DecipherPadded(*stored, data, false); }

    std::unique_ptr<IBlockCipher> stored;
};

TEST(BlockCipherTokenKey, IsStoredOnceAndThenListedByItsToken) {
    test::ConnectedCard<> iso;
    InitializeLibrary();
    BlockCipherKeyInfoRecord record;
    record.label = "label";
    record.cipherName = "DES";
    KeyStoringToken store(iso.os);
    BlockCipherTokenKey key(store);
    // The key info has to come first, because it names the cipher that the raw value is for.
    EXPECT_EQ(ErrorOf([&] { key.SetParam(KeyParam::RawKey, kKey); }), "no key info");
    key.SetParam(KeyParam::KeyInfo, record.Export());
    key.SetParam(KeyParam::RawKey, kKey);
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "key exists");

    // The token lists a key object of its own, made in AddSecretKey, and not the local `key` that
    // started the import.
    auto& listed = dynamic_cast<BlockCipherTokenKey&>(store.GetTokenKey(0));
    EXPECT_EQ(listed.GetInfoLabel(), Blob("label"));
    EXPECT_EQ(listed.GetParam(KeyParam::Usage), static_cast<int32_t>(KeyKind::Secret));
    EXPECT_EQ(listed.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::Secret));
    listed.SetParam(KeyParam::Mode, "ECB");
    listed.SetParam(KeyParam::Padding, "NOPAD");
    // With ECB and no padding, one block in gives exactly one block out.
    EXPECT_EQ(Algorithm(listed, AlgorithmMode::Decrypt).Process(kEnciphered), kPlain);
    // Setting the PIN does not check it. A wrong one shows when the algorithm is created.
    listed.SetParam(KeyParam::Pin, Blob("wrong PIN"));
    EXPECT_THROW(listed.CreateEncAlg(), InvalidPinException);

    test::IsoToken withoutStore(iso.os);
    BlockCipherTokenKey homeless(withoutStore);
    // The key info is set so that the refusal can be due to nothing but the token, which is no
    // ISecretKeyStore.
    homeless.SetParam(KeyParam::KeyInfo, record.Export());
    EXPECT_EQ(ErrorOf([&] { homeless.Generate(nullptr); }), "function not supported");
}

}  // namespace
}  // namespace tul
