/*
 * Tests the block ciphers against published vectors and against Crypto++ as an independent
 * implementation. Ciphers are created by name through the registry, keyed, and then run through
 * ExpectPair, which encrypts and decrypts one block in place; ExpectSameAs repeats that for a
 * range of key sizes with Crypto++ giving the expected block. The remaining tests cover the rules
 * for key sizes and what happens to the current key when another one is refused.
 */
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/mars.h>
#include <cryptopp/rc2.h>
#include <cryptopp/serpent.h>
#include <cryptopp/twofish.h>

#include "lib/crypto/block/rc2.h"
#include "lib/crypto/block/rijndael.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::FailureOf;
using test::Noise;
using BlockCiphers = test::SymmetricFixture;

// The block is taken by value and serves as both input and output, so every caller also checks
// that a cipher can work in place.
Blob Encrypted(const IBlockCipher& cipher, Blob block) {
    cipher.Encrypt(block.data(), block.data());
    return block;
}

void ExpectPair(const IBlockCipher& cipher, const Blob& plain, Blob enciphered) {
    // Stops here on a wrong size, because the calls below would otherwise run past the end of the
    // buffers.
    ASSERT_EQ(cipher.GetBlockSize(), plain.size());
    EXPECT_EQ(Encrypted(cipher, plain), enciphered);
    cipher.Decrypt(enciphered.data(), enciphered.data());
    EXPECT_EQ(enciphered, plain);
}

// Oracle needs a StaticAlgorithmName and a nested Encryption type built from key and size. Each
// key size from minKeySize to maxKeySize gets 24 pairs of key and block. The one cipher object is
// keyed again each time, so anything left over from the previous key would show as a mismatch.
template <class Oracle>
void ExpectSameAs(IBlockCipher& cipher, size_t minKeySize, size_t maxKeySize, size_t step) {
    for (size_t size = minKeySize; size <= maxKeySize; size += step) {
        for (unsigned seed = 0; seed < 24; ++seed) {
            // The inverted seed keeps the block's noise apart from the key's; with equal seeds one
            // could be a prefix of the other.
            const Blob key = Noise(size, seed), plain = Noise(cipher.GetBlockSize(), ~seed);
            SCOPED_TRACE(Oracle::StaticAlgorithmName() + (" with " + blob2hex(key)));
            Blob expected = plain;
            typename Oracle::Encryption(key.data(), key.size()).ProcessBlock(expected.data());
            cipher.SetRawKey(key);
            ExpectPair(cipher, plain, expected);
        }
    }
}

/// MARS as its designers defined it takes keys of 4 to 14 words; the other library's key schedule does too, but its
/// size check only lets even numbers of words through.
struct MarsOfAnyWordCount {
    static std::string StaticAlgorithmName() { return CryptoPP::MARS::StaticAlgorithmName(); }
    struct Encryption : CryptoPP::MARS::Encryption {
        Encryption(const uint8_t* key, size_t size) {
            // Goes straight to the key schedule, so that a key of five words, 20 bytes, gets
            // through as well.
            UncheckedSetKey(key, static_cast<unsigned>(size), CryptoPP::g_nullNameValuePairs);
        }
    };
};

std::unique_ptr<IBlockCipher> Named(const char* name) {
    return BlockCipherReg::CreateBlockCipher(name);
}

TEST_F(BlockCiphers, GiveThePublishedVectors) {
    constexpr auto kZeros = "00000000000000000000000000000000";
    constexpr auto kFipsBlock = "00112233445566778899aabbccddeeff";
    // The rows also vary the key length. CAST128 appears with 16, 10 and 5 bytes because keys of
    // up to 80 bits run 12 rounds instead of 16, so both round counts are covered.
    const struct {
        const char *name, *key, *plain, *enciphered;
    } vectors[] = {
        {"AES", "000102030405060708090a0b0c0d0e0f", kFipsBlock, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"AES", "000102030405060708090a0b0c0d0e0f1011121314151617", kFipsBlock, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"Rijndael", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", kFipsBlock,
         "8ea2b7ca516745bfeafc49904b496089"},
        {"DES", "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"TripleDES", "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663", "a826fd8ce53b855f"},
        {"CAST128", "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
        {"CAST128", "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
        {"CAST128", "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
        {"BlowFish", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"BlowFish", "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"Mars", kZeros, kZeros, "dcc07b8dfb0738d6e30a22dfcf27e886"},
        {"TwoFish", kZeros, kZeros, "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"TwoFish", "0123456789abcdeffedcba98765432100011223344556677", kZeros, "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"TwoFish", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", kZeros,
         "37527be0052334b89f0cfccae87cfa20"},
        {"Serpent", "80000000000000000000000000000000", kZeros, "264e5481eff42a4606abda06c0bfda3d"},
        {"Serpent", "800000000000000000000000000000000000000000000000", kZeros, "9e274ead9b737bb21efcfca548602689"},
        {"Serpent", "8000000000000000000000000000000000000000000000000000000000000000", kZeros,
         "a223aa1288463c0e2be38ebd825616c0"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.name);
        const auto cipher = Named(vector.name);
        cipher->Import(hex2blob(vector.key));
        // The clone does the work, which shows that Clone takes the key along; the original must
        // then still export the key exactly as it was imported.
        ExpectPair(*cipher->Clone(), hex2blob(vector.plain), hex2blob(vector.enciphered));
        EXPECT_EQ(cipher->Export(), hex2blob(vector.key));
    }
}

TEST_F(BlockCiphers, AgreeWithAnotherLibraryForEveryKeySize) {
    // The cipher behind each dereferenced pointer is a temporary that lives until the end of its
    // statement, long enough for the reference passed in.
    ExpectSameAs<CryptoPP::AES>(*Named("AES"), 16, 32, 8);
    ExpectSameAs<CryptoPP::DES>(*Named("DES"), 8, 8, 8);
    // TripleDES picks its variant by key size: 16 bytes must match two-key EDE and 24 bytes
    // three-key EDE.
    ExpectSameAs<CryptoPP::DES_EDE2>(*Named("TripleDES"), 16, 16, 8);
    ExpectSameAs<CryptoPP::DES_EDE3>(*Named("TripleDES"), 24, 24, 8);
    ExpectSameAs<CryptoPP::RC2>(*Named("RC2"), 1, 128, 1);
    ExpectSameAs<CryptoPP::CAST128>(*Named("CAST128"), 5, 16, 1);
    ExpectSameAs<CryptoPP::Blowfish>(*Named("BlowFish"), 4, 56, 1);
    // Steps of one word, from 4 words (16 bytes) to 14 (56 bytes).
    ExpectSameAs<MarsOfAnyWordCount>(*Named("Mars"), 16, 56, 4);
    ExpectSameAs<CryptoPP::Twofish>(*Named("TwoFish"), 16, 32, 8);
    ExpectSameAs<CryptoPP::Serpent>(*Named("Serpent"), 16, 32, 8);
}

TEST_F(BlockCiphers, AesIsTheSameWithoutTheProcessorsInstructions) {
    // Forces the portable code path, so it is compared even on a processor with AES instructions.
    bc::Rijndael portable(bc::Rijndael::Code::Portable);
    ExpectSameAs<CryptoPP::AES>(portable, 16, 32, 8);
}

TEST_F(BlockCiphers, Rc2CountsItsEffectiveKeyLengthInBytes) {
    // RFC 2268, section 5.
    bc::RC2 rc2;
    // The key has 16 bytes but only 8 of them, 64 bits, take effect. The clone must carry this
    // setting along with the key.
    rc2.setEffectiveKeysize(8);
    rc2.SetRawKey(hex2blob("88bca90e90875a7f0f79c384627bafb2"));
    ExpectPair(*rc2.Clone(), Blob(8), hex2blob("1a807d272bbe5db1"));
    // 16 comes last on purpose: it is the value in force for the final check. No key is set again
    // after this, so the setter itself has to rebuild the key schedule, and the two refused values
    // must not disturb it.
    for (const uint32_t accepted : {1u, 128u, 16u}) rc2.setEffectiveKeysize(accepted);
    for (const uint32_t wrong : {0u, 129u}) {
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { rc2.setEffectiveKeysize(wrong); }),
                  "RC2::setEffectiveKeysize: bad effective keysize");
    }
    ExpectPair(rc2, Blob(8), hex2blob("2269552ab0f85ca6"));
}

TEST_F(BlockCiphers, FollowTheirKeySizeRules) {
    using Answers = std::vector<std::pair<size_t, size_t>>;
    // nearest holds pairs of a requested size and the answer of GetKeySize, which picks the
    // closest supported size and rounds up on a tie: for AES 20 lies midway between 16 and 24 and
    // gives 24, and 27 goes back to 24. next holds the answers of GetNextKeySize, the first size
    // above the one given. RC2 takes any size there is from 1 to 128 but steps only through 5, 8,
    // 16, 24, 32 and 128.
    const struct {
        const char* name;
        Answers nearest, next;
    } rules[] = {
        {"DES", {{1, 8}, {100, 8}}, {{0, 8}, {8, 8}}},
        {"TripleDES", {{19, 16}, {20, 24}, {99, 24}}, {{15, 16}, {16, 24}, {23, 24}}},
        {"AES", {{10, 16}, {20, 24}, {27, 24}, {28, 32}, {SIZE_MAX, 32}}, {{0, 16}, {24, 32}, {40, 32}}},
        {"RC2", {{1, 1}, {200, 128}}, {{0, 5}, {5, 8}, {8, 16}, {16, 24}, {31, 32}, {32, 128}}},
        {"CAST128", {{1, 5}, {11, 11}, {20, 16}}, {{0, 5}, {15, 16}, {16, 16}}},
        {"BlowFish", {{1, 4}, {80, 56}}, {{4, 5}, {55, 56}}},
        {"Mars", {{17, 16}, {18, 20}, {53, 52}, {54, 56}}, {{16, 20}, {18, 20}, {52, 56}}},
        {"TwoFish", {{19, 16}, {20, 24}, {27, 24}, {28, 32}}, {{15, 16}, {16, 24}, {24, 32}, {40, 32}}},
        {"Serpent", {{19, 16}, {20, 24}, {27, 24}, {28, 32}}, {{15, 16}, {16, 24}, {24, 32}, {40, 32}}},
    };
    for (const auto& rule : rules) {
        const auto cipher = Named(rule.name);
        for (const auto& [size, answer] : rule.nearest) EXPECT_EQ(cipher->GetKeySize(size), answer) << rule.name;
        for (const auto& [size, answer] : rule.next) EXPECT_EQ(cipher->GetNextKeySize(size), answer) << rule.name;
    }
    // Unlike the other ciphers in the table, which answer with their largest size once it is
    // reached, TripleDES throws.
    EXPECT_EQ(FailureOf<InvalidKeyException>([] { Named("TripleDES")->GetNextKeySize(24); }),
              "TripleDES::GetNextKeySize: out of bound");
}

TEST_F(BlockCiphers, KeepTheirKeyWhenANewOneIsEmptyOrRefused) {
    // Some of these sizes lie between the smallest and largest key and are still wrong: 18 bytes
    // are no whole number of words for Mars, and Rijndael has nothing between 16 and 24. The name
    // is also the prefix of the expected messages.
    const std::pair<std::string, size_t> wrongSizes[] = {{"DES", 7},   {"TripleDES", 23}, {"Rijndael", 17},
                                                         {"RC2", 129}, {"CAST128", 4},    {"BlowFish", 57},
                                                         {"Mars", 18}, {"TwoFish", 15},   {"Serpent", 33}};
    for (const auto& [name, size] : wrongSizes) {
        const auto cipher = Named(name.c_str());
        const Blob block = Noise(cipher->GetBlockSize()), wrongKey = Noise(size, 2);
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { Encrypted(*cipher, block); }), name + "::Encrypt: no key");

        cipher->SetRawKey(Noise(cipher->GetMinKeySize()));
        const Blob before = Encrypted(*cipher, block);
        // An empty key is ignored without an error, whereas one of a wrong size throws. After
        // both, the block must encrypt as it did with the first key.
        cipher->SetRawKey({});
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { cipher->SetRawKey(wrongKey); }),
                  name + "::SetRawKey: bad key size");
        EXPECT_EQ(Encrypted(*cipher, block), before) << name;
        EXPECT_EQ(cipher->GetKeySize(0), cipher->GetMinKeySize()) << name;
    }
}

}  // namespace
}  // namespace tul
