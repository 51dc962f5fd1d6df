/*
 * Checks what an RSAKey does when its numbers and sizes are set, generated, imported and exported.
 * The numbers depend on each other: primes give the modulus, and with primes one exponent gives
 * the other. Setting one parameter may therefore fill in, replace or clear others, and the order
 * of the SetParam calls matters. Several tests use primes so small that the values can be worked
 * out by hand; generated keys are checked by OpenSSL.
 */
#include "lib/crypto/pk/rsa/rsa_key.h"

#include <openssl/evp.h>

#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using RsaKey = PublicKeyFixture;

/// n = 56153, phi = 55680 and lcm(p - 1, q - 1) = 6960.
void SetSmallPrimes(RSAKey& key) {
    key.SetParam(KeyParam::PrimeP, "241");
    key.SetParam(KeyParam::PrimeQ, "233");
}

TEST_F(RsaKey, GeneratesKeysThatOpenSslFindsSound) {
    // A given prime size leaves the rest to the other prime, 1024 - 400 = 624; without one the odd
    // bit goes to p, 1025 = 513 + 512.
    const struct {
        int32_t size;
        KeyParam primeSizeId;
        int32_t primeSize;
        size_t pBits, qBits;
    } kCases[] = {
        {1025, KeyParam::PublicSize, 17, 513, 512},
        {1024, KeyParam::PrimePSize, 400, 400, 624},
        {1024, KeyParam::PrimeQSize, 300, 724, 300},
    };
    for (const auto& row : kCases) {
        RSAKey key;
        key.SetParam(KeyParam::ModulusSize, row.size);
        key.SetParam(row.primeSizeId, row.primeSize);
        // Read first, because e may come out shorter than asked for, and the size then follows it.
        const int32_t publicSize = key.GetParam(KeyParam::PublicSize);
        key.Generate(nullptr);
        EXPECT_EQ(NumberOf(key, KeyParam::Modulus).BitLength(), static_cast<size_t>(row.size));
        EXPECT_EQ(NumberOf(key, KeyParam::PrimeP).BitLength(), row.pBits);
        EXPECT_EQ(NumberOf(key, KeyParam::PrimeQ).BitLength(), row.qBits);
        EXPECT_LE(key.GetParam(KeyParam::PublicSize), publicSize);

        const auto peer = OpenSslKey::FromPrivateKeyInfo(key.Export(KeyExportType::PKCS8));
        const std::shared_ptr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(peer.get(), nullptr), EVP_PKEY_CTX_free);
        EXPECT_EQ(EVP_PKEY_check(context.get()), 1);
    }
}

TEST_F(RsaKey, GenerateKeepsWhatIsSet) {
    RSAKey key;
    key.SetParam(KeyParam::ModulusSize, 256);
    key.SetParam(KeyParam::PublicKey, "3");
    key.Generate(nullptr);
    EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey), Blob{3});

    const Blob modulus = key.GetBlobParam(KeyParam::Modulus);
    // A new size drops the old exponents but not the modulus, so only e and d are made anew.
    key.SetParam(KeyParam::PublicSize, 20);
    key.Generate(nullptr);
    EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), modulus);
    EXPECT_NE(key.GetBlobParam(KeyParam::PublicKey), Blob{3});
}

TEST_F(RsaKey, GenerateGivesUpWhereNoKeyCanBeFound) {
    RSAKey key;
    // Chosen for p - 1 = 210 = 2 * 3 * 5 * 7: each of 3, 5 and 7, the odd numbers above 1 with up
    // to three bits, divides it, so no e is left.
    key.SetParam(KeyParam::PrimeP, "211");
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "PRIME_P is seeded, PRIME_Q not !!!");
    key.SetParam(KeyParam::PrimeQ, "233");
    key.SetParam(KeyParam::PublicSize, 3);
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "PUBLICSIZE too small") << "5 and 7 divide 210";
}

TEST_F(RsaKey, OneExponentGivesTheOther) {
    RSAKey key;
    SetSmallPrimes(key);
    key.SetParam(KeyParam::PublicKey, "7");
    // 7 * 23863 = 167041 = 3 * 55680 + 1.
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey), 23863);

    RSAKey fromReducedD;
    SetSmallPrimes(fromReducedD);
    // This is 2983, and 7 * 2983 = 20881 = 3 * 6960 + 1. The same product is not 1 modulo 55680,
    // so e has to be sought modulo the lcm.
    fromReducedD.SetParam(KeyParam::PrivateKey, std::to_string(23863 % 6960));
    EXPECT_EQ(NumberOf(fromReducedD, KeyParam::PublicKey), 7);

    // 6967 and 23863 fit modulo 6960 but not modulo 55680. 7 would be the smaller match for this
    // d, yet it must not take the given e's place.
    key.SetParam(KeyParam::PublicKey, std::to_string(7 + 6960));
    key.SetParam(KeyParam::PrivateKey, "23863");
    EXPECT_EQ(NumberOf(key, KeyParam::PublicKey), 7 + 6960) << "a given e that fits stays";
}

TEST_F(RsaKey, SizesAndNumbersFollowEachChange) {
    struct Sizes {
        int32_t publicSize, modulusSize, primePSize, primeQSize;
        bool operator==(const Sizes&) const = default;
    };
    const auto sizesOf = [](const RSAKey& key) {
        return Sizes{key.GetParam(KeyParam::PublicSize), key.GetParam(KeyParam::ModulusSize),
                     key.GetParam(KeyParam::PrimePSize), key.GetParam(KeyParam::PrimeQSize)};
    };
    RSAKey key;
    EXPECT_TRUE(sizesOf(key) == (Sizes{32, 1024, 0, 0}));
    key.SetParam(KeyParam::PrimePSize, 400);
    key.SetParam(KeyParam::PublicKey, "65537");
    EXPECT_TRUE(sizesOf(key) == (Sizes{17, 1024, 400, 624}));
    SetSmallPrimes(key);
    EXPECT_TRUE(sizesOf(key) == (Sizes{17, 16, 0, 0})) << "primes set the modulus size and clear the prime size";
    key.SetParam(KeyParam::PublicKey, "7");
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey), 23863);

    key.SetParam(KeyParam::PublicSize, 10);
    EXPECT_TRUE(NumberOf(key, KeyParam::PublicKey).IsZero());
    EXPECT_TRUE(NumberOf(key, KeyParam::PrivateKey).IsZero()) << "with primes, a new size drops both exponents";
    // The inverse of 2983 is 7, and its three bits replace the size of 10 set above.
    key.SetParam(KeyParam::PrivateKey, "2983");
    EXPECT_EQ(NumberOf(key, KeyParam::PublicKey), 7);
    EXPECT_TRUE(sizesOf(key) == (Sizes{3, 16, 0, 0}));

    key.SetParam(KeyParam::PrimePSize, 8);
    key.SetParam(KeyParam::Modulus, "56153");
    EXPECT_TRUE(sizesOf(key) == (Sizes{3, 16, 0, 0})) << "a modulus clears the prime size";

    SetSmallPrimes(key);
    // The primes cannot stand for 512 bits, so they go, and a modulus of 1 takes the place of
    // their product.
    key.SetParam(KeyParam::ModulusSize, 512);
    EXPECT_TRUE(NumberOf(key, KeyParam::PrimeP).IsZero());
    EXPECT_TRUE(NumberOf(key, KeyParam::Modulus).IsOne());
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey), 2983) << "the exponents stay";

    // n = 0x5d37 has 15 bits: fine to read, too small to generate.
    key.SetParam(KeyParam::PublicSize, 20);
    key.Import(
        hex2blob("30221603525341301b"
                 "16045835303904001608544c535f454d5341040002025d37020107"));
    EXPECT_TRUE(sizesOf(key) == (Sizes{3, 15, 0, 0}));
    EXPECT_EQ(FailureOf<KeyException>([&] { key.Generate(nullptr); }), "RSAKey::Generate: MODULOSIZE too small");
    EXPECT_EQ(FailureOf<KeyException>([&] { key.Derive({}, {}); }), "RSAKey::derive: ");
}

TEST_F(RsaKey, RefusedParametersChangeNothing) {
    RSAKey key;
    SetSmallPrimes(key);
    key.SetParam(KeyParam::PublicKey, "7");
    // Taken before the refusals and compared at the end, so a half-applied change would show.
    const Blob before = key.Export(KeyExportType::Private);

    // 65537 has 17 bits against 16. 56153 is n itself, no longer than n and so caught by its
    // value. 29 is odd and small enough, but divides 232 = q - 1.
    const std::tuple<KeyParam, const char*, const char*> kNumbers[] = {
        {KeyParam::PublicKey, "1", "PUBLICKEY < 3"},
        {KeyParam::PublicKey, "4", "PUBLICKEY is even"},
        {KeyParam::PublicKey, "65537", "PUBLICKEY too big (e_bitlength > n_bitlength)"},
        {KeyParam::PublicKey, "56153", "PUBLICKEY >= n"},
        {KeyParam::PublicKey, "29", "invalid PUBLICKEY: gcd(PUBLICKEY, (p-1)*(q-1)) != 1"},
        {KeyParam::PrivateKey, "0", "PRIVATEKEY <= 0"},
        {KeyParam::PrivateKey, "56153", "PRIVATEKEY >= n"},
        {KeyParam::PrivateKey, "29", "invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1"},
        {KeyParam::Modulus, "-5", "invalid modulus"},
        {KeyParam::Encoding, "OAEP", "Algorithm not found"},
        {KeyParam::Curve, "1", "unknown parameter id"},
    };
    for (const auto& row : kNumbers) {
        EXPECT_EQ(ErrorOf([&] { key.SetParam(get<0>(row), get<1>(row)); }), get<2>(row));
    }
    // With 16 bits of modulus, 9 for q would leave p only 7, which is refused as too small in the
    // row before.
    const std::tuple<KeyParam, int32_t, const char*> kSizes[] = {
        {KeyParam::PublicSize, 17, "value is bigger than MODULOSIZE"},
        {KeyParam::PublicSize, 2, "value is too small"},
        {KeyParam::ModulusSize, 15, "value is too small"},
        {KeyParam::PrimePSize, 7, "value is too small"},
        {KeyParam::PrimeQSize, 9, "value is too big"},
        {KeyParam::KeySize, 16, "unknown id"},
    };
    for (const auto& row : kSizes) {
        EXPECT_EQ(ErrorOf<KeyException>([&] { key.SetParam(get<0>(row), get<1>(row)); }), get<2>(row));
    }
    EXPECT_EQ(key.Export(KeyExportType::Private), before);
}

TEST_F(RsaKey, OwnFormCarriesWhatTheKeyHas) {
    RSAKey key;
    SetSmallPrimes(key);
    key.SetParam(KeyParam::PublicKey, "7");
    key.SetParam(KeyParam::Padding, Blob("X509"));
    key.SetParam(KeyParam::Encoding, "TLS_EMSA");
    // The settings and the public numbers, shared by all three forms: the private one adds d, and
    // also p and q if the key has them.
    const std::string body = "16045835303904001608544c535f454d53410400020300db59020107";
    const Blob publicKey = hex2blob("30231603525341301c" + body);
    const Blob withoutPrimes = hex2blob("302716035253413020" + body + "02025d37");
    const Blob complete = hex2blob("302f16035253413028" + body + "02025d37020200f1020200e9");

    EXPECT_EQ(key.Export(KeyExportType::Public), publicKey);
    EXPECT_EQ(key.Export(KeyExportType::Default), complete);
    EXPECT_EQ(RSAKey(complete).Export(KeyExportType::Private), complete);
    // An import replaces the whole key: had the old primes stayed, this export would equal
    // complete.
    key.Import(withoutPrimes);
    EXPECT_EQ(key.Export(KeyExportType::Private), withoutPrimes);
    EXPECT_EQ(ErrorOf([&] { key.Export(KeyExportType::Secret); }), "type  SECRET not supported.");

    // The private exponent goes in the same way, so signing is refused below.
    key.Import(publicKey);
    EXPECT_EQ(key.GetParam(KeyParam::ModulusSize), 16);
    EXPECT_EQ(ErrorOf([&] { key.CreateAlgorithm(AlgorithmMode::Sign); }), "this is not a private key");
    EXPECT_EQ(ErrorOf([&] { key.CreateAlgorithm(AlgorithmMode::Verify); }), "unsupported algorithm");
    EXPECT_EQ(ErrorOf([] { RSAKey().CreateAlgorithm(AlgorithmMode::Encrypt); }), "no public key");
    // The exported form names the encoding, so one that the registry does not know cannot be
    // written.
    key.SetEMSA(std::make_unique<UnlistedEncoding>());
    EXPECT_EQ(FailureOf<KeyException>([&] { key.Export(KeyExportType::Public); }), "RSAKey::GetParam: bad encoder");
}

}  // namespace
}  // namespace tul
