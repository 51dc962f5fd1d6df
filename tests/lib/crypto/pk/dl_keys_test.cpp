/*
 * Tests the DSA and DH keys, with OpenSSL as the independent second opinion on primes, signatures
 * and agreed secrets. The helpers copy an OpenSSL key into a key of this library number by number,
 * domain first and private number last. Around the successful paths, the tests alter one parameter
 * or one field of an encoded key and compare the refusal. Several also look at the key after a
 * refusal or an import, since old numbers or an old secret may stay in it.
 */
#include <openssl/bn.h>

#include <functional>

#include "lib/crypto/pk/dl/dh_key.h"
#include "lib/crypto/pk/dl/dsa_key.h"
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using DlKeys = PublicKeyFixture;

// The cofactor is not copied. The key has to find it from p = j q + 1.
void SetDomain(IKey& key, const OpenSslKey& source) {
    key.SetParam(KeyParam::DomainP, source.SignedNumber("p"));
    key.SetParam(KeyParam::DomainQ, source.SignedNumber("q"));
    key.SetParam(KeyParam::DomainG, source.SignedNumber("g"));
}

// The domain goes in before x because setting x also computes y = g^x mod p, and without g it
// would leave y unset. That is why the public number is never copied here, although the tests use
// the result as a peer.
std::unique_ptr<IKey> DhKeyLike(const OpenSslKey& source) {
    auto key = KeyReg::CreateKey("DH");
    SetDomain(*key, source);
    key->SetParam(KeyParam::PrivateKey, source.SignedNumber("priv"));
    return key;
}

// BN_bin2bn reads an unsigned number, so a leading zero byte does not change the value.
// BN_check_prime gives 1 for a probable prime, 0 for a composite and -1 for an error, so an error
// counts as not prime.
bool IsPrimeForOpenSsl(const Blob& bytes) {
    const std::shared_ptr<BIGNUM> number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
    return BN_check_prime(number.get(), nullptr, nullptr) == 1;
}

TEST_F(DlKeys, GeneratedDomainsAndKeysServeOpenSsl) {
    // Sizes are rounded up to a multiple of 64: 513 is one more than 8 * 64 and gives 9 * 64 =
    // 576, and 1000 gives 16 * 64 = 1024.
    for (const auto& [asked, size] : {std::pair{513, 576u}, std::pair{1000, 1024u}}) {
        DSAKey key;
        EXPECT_EQ(key.GetParam(KeyParam::DomainValid), 0);
        EXPECT_EQ(key.GetParam(KeyParam::ModulusSize), 1024);
        EXPECT_EQ(DHKey().GetParam(KeyParam::ModulusSize), 1024);
        key.SetParam(KeyParam::ModulusSize, asked);
        key.Generate(nullptr);
        EXPECT_EQ(NumberOf(key, KeyParam::DomainP).BitLength(), size);
        EXPECT_EQ(NumberOf(key, KeyParam::DomainQ).BitLength(), 160u);
        EXPECT_TRUE(IsPrimeForOpenSsl(key.GetBlobParam(KeyParam::DomainP)));
        EXPECT_TRUE(IsPrimeForOpenSsl(key.GetBlobParam(KeyParam::DomainQ)));
        EXPECT_EQ(key.GetParam(KeyParam::DomainValid), 1);
        const Blob cofactor = key.GetBlobParam(KeyParam::DomainCofactor);
        key.SetParam(KeyParam::DomainCofactor, "5");
        EXPECT_EQ(key.GetParam(KeyParam::DomainValid), 0) << "p = j q + 1 is checked";
        // The right cofactor has to be back before the export, or the checks against OpenSSL would
        // run on a key with a broken domain.
        key.SetParam(KeyParam::DomainCofactor, cofactor);

        const auto peer = OpenSslKey::FromPrivateKeyInfo(key.Export(KeyExportType::PKCS8));
        EXPECT_EQ(peer.SignedNumber("pub"), key.GetBlobParam(KeyParam::PublicKey));
        EXPECT_TRUE(peer.Verifies("SHA1", kMessage, Sign(key)));
    }
}

TEST_F(DlKeys, RefuseSizesAndDomainsThatGiveNoKey) {
    DSAKey key;
    EXPECT_EQ(FailureOf<InvalidKeyException>([&] { key.SetParam(KeyParam::ModulusSize, 1025); }),
              "DSAKey::SetParam: modulus size too large");
    EXPECT_EQ(FailureOf<KeyException>([] { DHKey().SetParam(KeyParam::ModulusSize, 511); }),
              "DHKey::SetParam: modulus size too small");
    // The size follows p, and 23 has only 5 bits, so Generate refuses the size. Once g is set as
    // well, the refusal is about the domain itself, in which q is still missing.
    key.SetParam(KeyParam::DomainP, "23");
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "modulus size too small");
    key.SetParam(KeyParam::DomainG, "2");
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "wrong domain parameter");
}

TEST_F(DlKeys, ANewDomainBringsNewPowersButLeavesClonesAlone) {
    const OpenSslKey first = OpenSslKey::Dsa(), second = OpenSslKey::Dsa();
    const auto key = ImportedKey("DSA", first.PrivateKeyInfo());
    // The signature is thrown away. Signing once before the clone and the import means that both
    // start from a key already used with the first domain, so anything kept from it would show up
    // below as a signature that OpenSSL rejects.
    Sign(*key);
    const auto clone = key->Clone();

    key->Import(second.PrivateKeyInfo());
    EXPECT_TRUE(second.Verifies("SHA1", kMessage, Sign(*key)));
    EXPECT_TRUE(first.Verifies("SHA1", kMessage, Sign(*clone)));
    // Goes back to the first domain by way of the clone's private form, so the switch is tested in
    // both directions.
    key->Import(clone->Export(KeyExportType::Private));
    EXPECT_TRUE(first.Verifies("SHA1", kMessage, Sign(*key)));
}

TEST_F(DlKeys, OwnFormCarriesWhatTheTypeAsksFor) {
    DSAKey key;
    key.SetParam(KeyParam::DomainP, "23");
    key.SetParam(KeyParam::DomainQ, "11");
    key.SetParam(KeyParam::DomainG, "2");
    // Zero counts as a cofactor not given: the expected encoding ends with 020102, the 2 from 23 =
    // 2 * 11 + 1.
    key.SetParam(KeyParam::DomainCofactor, "0");
    key.SetParam(KeyParam::PrivateKey, "5");
    // The part shared by the three forms. The public form adds y = 2^5 mod 23 = 9 as 020109, and
    // the private form adds x = 5 as 020105 after it; the enclosing lengths grow by 3 each time.
    const std::string body = "1605454d534131040b3009020100160453484131300c02011702010b020102020102";
    const Blob parameters = hex2blob("302916034453413022" + body);
    // For this key the secret form holds the parameters only, although x is set.
    EXPECT_EQ(key.Export(KeyExportType::Secret), parameters);
    EXPECT_EQ(key.Export(KeyExportType::Public), hex2blob("302c16034453413025" + body + "020109"));
    EXPECT_EQ(key.Export(KeyExportType::Default), hex2blob("302f16034453413028" + body + "020109020105"));

    EXPECT_EQ(ErrorOf([&] { Sign(*ImportedKey("DSA", key.Export(KeyExportType::Public))); }),
              "this is not a private key");
    // Importing bare parameters drops y but keeps x, so the key can no longer verify until y is
    // set again.
    key.Import(parameters);
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey), 5);
    EXPECT_EQ(Verdict(key, kMessage), "this is not a public key");
    key.SetParam(KeyParam::PublicKey, "9");
    key.Import(hex2blob("302c16034453413025" + body + "020109"));
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey), 0) << "a public key brings no x";
    EXPECT_EQ(ImportedKey("DSA", parameters)->GetParam(KeyParam::ModulusSize), 5) << "the size follows p";

    // With no domain there is nothing to compute y from, so the 9 set first must survive the
    // setting of x.
    DSAKey domainless;
    domainless.SetParam(KeyParam::PublicKey, "9");
    domainless.SetParam(KeyParam::PrivateKey, "5");
    EXPECT_EQ(NumberOf(domainless, KeyParam::PublicKey), 9) << "without g, x leaves y alone";
}

TEST_F(DlKeys, RefuseWhatTheyDoNotTake) {
    DSAKey dsa;
    const auto dh = DhKeyLike(OpenSslKey::Dh());
    DHKey domainOnly;
    domainOnly.Import(dh->Export(KeyExportType::Parameters));
    // The second element of the public form is reused to build wrong wrappers: the right name and
    // body in a set instead of a sequence, and a sequence with one element too many.
    const BERCoder body = BERCoder::Decode(dh->Export(KeyExportType::Public))[1];
    const BERCoder name(tag::IA5String, Blob("DH"));
    const std::pair<std::function<std::string()>, const char*> kCases[] = {
        {[&] { return FailureOf<InvalidKeyException>([&] { dsa.SetParam(KeyParam::Curve, 1); }); },
         "DSAKey::SetParam: Unknown parameter id"},
        {[&] { return FailureOf<InvalidKeyException>([&] { dsa.GetParam(KeyParam::Curve); }); },
         "DSAKey::GetParam: Unknown parameter id"},
        {[&] { return FailureOf<OutOfRangeException>([&] { dsa.SetParam(KeyParam::Hash, Blob()); }); },
         "Integer::Import: Blob is empty"},
        {[&] { return FailureOf<InvalidKeyException>([&] { dh->Import(ber::Set(name, body).Export()); }); },
         "DHKey::Import: wrong format"},
        {[&] { return FailureOf<InvalidKeyException>([&] { dh->Import(ber::Sequence(name, body, body).Export()); }); },
         "DHKey::Import: wrong format"},
        {[&] { return FailureOf<InvalidKeyException>([&] { Agree(domainOnly, *dh); }); },
         "DHKey::Derive: this is not a private key"},
    };
    // The lambdas hold references to the keys above and run only here, in table order and before
    // the changes below.
    for (const auto& [failure, expected] : kCases) EXPECT_EQ(failure(), expected);

    // The own form has to name the signature encoding, so an encoding without a listed name makes
    // the export fail.
    dsa.SetEMSA(std::make_unique<UnlistedEncoding>());
    EXPECT_EQ(FailureOf<KeyException>([&] { dsa.Export(KeyExportType::Public); }),
              "DSAKey::GetParam: Encoder not found");
    // The setting is a flag: 2 is accepted and read back as 1.
    dh->SetParam(KeyParam::CofactorCompatible, 2);
    EXPECT_EQ(dh->GetParam(KeyParam::CofactorCompatible), 1);
}

TEST_F(DlKeys, DhAgreesWithOpenSslWithoutBeingToldTheCofactor) {
    const OpenSslKey alice = OpenSslKey::Dh(), bob = OpenSslKey::Dh();
    const auto key = ImportedKey("DH", DhKeyLike(alice)->Export(KeyExportType::PKCS8));
    const auto peer = DhKeyLike(bob);
    // With the default setting the result is the digest of OpenSSL's plain shared secret followed
    // by the message, so the cofactor must not alter the secret.
    const Blob compatible = Agree(*key, *peer, kMessage);
    EXPECT_EQ(compatible, Digest("SHA512", alice.AgreeWith(bob) + kMessage));

    // With the flag off on both sides the two keys still agree with each other, but on a different
    // secret.
    key->SetParam(KeyParam::CofactorCompatible, 0);
    peer->SetParam(KeyParam::CofactorCompatible, 0);
    EXPECT_EQ(Agree(*key, *peer, kMessage), Agree(*peer, *key, kMessage));
    EXPECT_NE(key->Export(KeyExportType::Secret), compatible);
}

// The peers fail at different stages. Zero means no public number, and p + 1 is out of range. p -
// 1 is in range, but its square is 1 mod p, so it has order 2 and lies outside the group of odd
// order q. The last peer has another g.
TEST_F(DlKeys, DhRefusesPeersOutsideItsGroup) {
    const auto key = DhKeyLike(OpenSslKey::Dh());
    const Integer p = NumberOf(*key, KeyParam::DomainP);
    const Blob secret = Agree(*key, *key);
    const std::tuple<KeyParam, Integer, const char*> kPeers[] = {
        {KeyParam::PublicKey, 0, "DHKey::Derive: no public key"},
        {KeyParam::PublicKey, p + 1, "DHKey::derive: Invalid public key"},
        {KeyParam::PublicKey, p - 1, "DHKey::svdp: Invalid public key"},
        {KeyParam::DomainG, 2, "DHKey::Derive: wrong domain parameter"},
    };
    for (const auto& [id, value, failure] : kPeers) {
        const auto peer = key->Clone();
        peer->SetParam(id, value.Export());
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { Agree(*key, *peer); }), failure);
    }
    // Export with Secret returns the result of the last agreement that succeeded, so a refused
    // peer must not overwrite or clear it.
    EXPECT_EQ(key->Export(KeyExportType::Secret), secret);
}

// The DH key is filled from a DSA key here, and its signatures are DSA signatures that OpenSSL
// accepts.
TEST_F(DlKeys, DhVerifiesOnlyOverAValidDomain) {
    const auto peer = OpenSslKey::Dsa();
    const auto key = DhKeyLike(peer);
    const Blob signature = Sign(*key);
    EXPECT_TRUE(peer.Verifies("SHA1", kMessage, signature));
    EXPECT_EQ(Verdict(*key, signature), "good");
    for (const KeyParam id : {KeyParam::DomainP, KeyParam::DomainQ, KeyParam::DomainG, KeyParam::DomainCofactor}) {
        const auto broken = key->Clone();
        // Adding 2 keeps an odd p or q odd, so a test for even numbers would not be enough to
        // notice the change. Each clone has just one wrong number.
        broken->SetParam(id, (NumberOf(*key, id) + 2).Export());
        EXPECT_EQ(Verdict(*broken, signature), "Invalid Domain-Parameter");
    }
}

}  // namespace
}  // namespace tul
