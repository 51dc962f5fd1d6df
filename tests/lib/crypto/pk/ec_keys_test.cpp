/*
 * Tests the ECDSA, EC-GDSA and ECDH keys: setting curve and point piece by piece, the library's
 * own encoded form, signatures, and key agreement compared with OpenSSL. Many tests decode an
 * exported key, replace one element and hand it back, so they depend on the positions in that
 * form: the curve is element 2 of the body, x and y are 3 and 4, and d comes last. Other tests set
 * a curve by its encoded parameters, whose elements 3, 4 and 5 are base point, order and cofactor.
 * Refusals are compared by text, and some are followed by a look at what the key still holds.
 */
#include <functional>
#include <set>

#include "lib/crypto/pk/ec/ecdh_key.h"
#include "lib/crypto/pk/ec/ecdsa_key.h"
#include "lib/crypto/pk/key_format.h"
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using EcKeys = PublicKeyFixture;

// A new key already has a curve but neither d nor a public point, so signing and verifying are
// refused for different reasons.
TEST_F(EcKeys, ANewKeyHasNeitherHalf) {
    for (const char* type : {"ECDSA", "ECGDSA", "ECDH"}) {
        const auto key = KeyReg::CreateKey(type);
        EXPECT_EQ(key->GetParam(KeyParam::Curve), 0x1004);
        EXPECT_EQ(FailureOf<InvalidKeyException>([&] { Sign(*key); }),
                  type + std::string("Key::CreateAlgorithm: this is not a private key"));
        EXPECT_EQ(Verdict(*key, kMessage), "this is not a public key");
    }
    // The default form of an ECDSA key is the private one, as the message shows, so it cannot be
    // written without d.
    EXPECT_EQ(ErrorOf([] { ECDSAKey().Export(KeyExportType::Default); }),
              "Unsupported type PRIVATE and private key == 0");
    EXPECT_EQ(ErrorOf([] { ECDHKey().Export(KeyExportType::PKCS8); }),
              "Unsupported type PKCS8_TYPE and private key == 0");
    // Unlike the ECDH key above, EC-GDSA does not refuse here: it writes its name followed by an
    // empty sequence, the closing 3000.
    EXPECT_EQ(ECGDSAKey().Export(KeyExportType::PKCS8), hex2blob("300a16064543474453413000"));
    EXPECT_EQ(ErrorOf([] { ECDHKey().SetParam(KeyParam::Encoding, "EMSA1"); }), "unknown id");
    // The key has no d either, but the parameter blob makes the request unsupported before that is
    // noticed.
    EXPECT_EQ(ErrorOf([] { ECDHKey().CreateAlgorithm(AlgorithmMode::Sign, Blob{1}); }), "unsupported algorithm");

    // An EC-GDSA d without an inverse has already replaced the old d, and Q has gone back to G.
    ECGDSAKey gdsa;
    // A usable key has to be there first, or the last check could not tell a lost public point
    // from one that was never set.
    gdsa.Generate(nullptr);
    EXPECT_EQ(FailureOf<OutOfRangeException>([&] { gdsa.SetParam(KeyParam::PrivateKey, "0"); }),
              "Integer::SetInverseMod: zero is not invertible");
    EXPECT_EQ(Verdict(gdsa, kMessage), "this is not a public key");
}

TEST_F(EcKeys, TakeThePublicPointInEveryForm) {
    const auto peer = OpenSslKey::Ec();
    const Blob signature = peer.Sign("SHA1", kMessage);
    // The content of a BIT STRING begins with a byte that counts unused bits; slice(1) drops it
    // and leaves the 65 bytes of the point.
    const Blob uncompressed = BERCoder::Decode(peer.PublicKeyInfo())[1].getValue().slice(1);

    ECDSAKey key;
    key.SetParam(KeyParam::CurveParameters, ber::Oid("1.2.840.10045.3.1.7").Export());
    // The point is built when its second half arrives, so the wrong y is noticed only when x is
    // set.
    key.SetParam(KeyParam::PointY, "5");
    EXPECT_EQ(ErrorOf([&] { key.SetParam(KeyParam::PointX, peer.SignedNumber("qx")); }), "bad curve");
    EXPECT_EQ(Verdict(key, signature), "this is not a public key");
    // Only y is set again, so the x from the refused attempt must have been kept.
    key.SetParam(KeyParam::PointY, peer.SignedNumber("qy"));
    EXPECT_EQ(Verdict(key, signature), "good");
    // The ECDSA key gives the compressed form, 1 + 32 = 33 bytes. The ECDH key below takes it and
    // gives back the full 1 + 32 + 32 = 65 bytes, so it has to compute y from x.
    EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey).size(), 33u);

    ECDHKey other;
    other.SetParam(KeyParam::CurveParameters, key.GetBlobParam(KeyParam::CurveParameters));
    other.SetParam(KeyParam::PublicKey, key.GetBlobParam(KeyParam::PublicKey));
    EXPECT_EQ(other.GetBlobParam(KeyParam::PublicKey), uncompressed);
    EXPECT_EQ(Verdict(other, signature), "good");
    // Index 64 is the last byte of y. With the same x and another y the point is off the curve.
    EXPECT_THROW(other.SetParam(KeyParam::PublicKey, Flipped(uncompressed, 64)), BadException);
    EXPECT_EQ(ErrorOf([&] { other.SetParam(KeyParam::CurveParameters, kMessage); }), "Unknown curve parameter");
}

TEST_F(EcKeys, EcdsaKeyRefusesWhatItDoesNotTake) {
    ECDSAKey key;
    key.SetParam(KeyParam::Curve, "NISTp256r1");
    key.Generate(nullptr);
    const auto import = [&](const BERCoder& encoded) { key.Import(encoded.Export()); };
    const BERCoder body = BERCoder::Decode(key.Export(KeyExportType::Public))[1];
    // The overloads of SetParam differ in how they spell "unknown", so the texts must match to the
    // letter. The wrong formats put the right name and body in a set, or in a sequence with a
    // third element.
    const std::pair<std::function<std::string()>, const char*> kCases[] = {
        {[&] { return FailureOf<KeyException>([&] { key.SetParam(KeyParam::ModulusSize, 1); }); },
         "ECDSAKey::SetParam: unknown parameter id"},
        {[&] { return FailureOf<KeyException>([&] { key.SetParam(KeyParam::PublicKey, "5"); }); },
         "ECDSAKey::SetParam: Unknown parameter id"},
        {[&] { return FailureOf<KeyException>([&] { key.GetParam(KeyParam::ModulusSize); }); },
         "ECDSAKey::GetParam: Unknown parameter id"},
        {[&] { return FailureOf<KeyException>([&] { key.GetBlobParam(KeyParam::Modulus); }); },
         "ECDSAKey::GetParam: Unknown parameter id"},
        {[&] { return FailureOf<NoSuchAlgorithmException>([&] { key.Derive({}, {}); }); },
         "ECDSAKey::Derive: unsupported function"},
        {[&] { return FailureOf<NoSuchAlgorithmException>([&] { key.CreateAlgorithm(AlgorithmMode::Verify); }); },
         "ECDSAKey::CreateAlgorithm: unsupported algorithm"},
        {[&] {
             return FailureOf<KeyException>([&] { import(ber::Set(BERCoder(tag::IA5String, Blob("ECDSA")), body)); });
         },
         "ECDSAKey::Import: wrong format"},
        {[&] {
             return FailureOf<KeyException>(
                 [&] { import(ber::Sequence(BERCoder(tag::IA5String, Blob("ECDSA")), body, body)); });
         },
         "ECDSAKey::Import: wrong format"},
    };
    for (const auto& [failure, expected] : kCases) EXPECT_EQ(failure(), expected);
    EXPECT_EQ(NumberOf(key, KeyParam::PrivateKey).IsZero(), false) << "a refused import leaves the key";

    key.SetParam(KeyParam::Hash, "SHA256");
    EXPECT_EQ(key.GetBlobParam(KeyParam::Hash), Blob("SHA256"));
    // This comes last because the encoding stays in the key, and an export that has to name it
    // fails from then on.
    key.SetEMSA(std::make_unique<UnlistedEncoding>());
    EXPECT_EQ(FailureOf<KeyException>([&] { key.Export(KeyExportType::Public); }), "ECDSAKey::GetParam: bad emsa");
}

TEST_F(EcKeys, GenerateDrawsANewScalarBelowTheOrder) {
    const auto peer = ImportedKey("ECDSA", OpenSslKey::Ec("brainpoolP256r1").PrivateKeyInfo());
    ECDSAKey key;
    key.SetParam(KeyParam::CurveParameters, peer->GetBlobParam(KeyParam::CurveParameters));
    EXPECT_EQ(key.GetBlobParam(KeyParam::Curve), Blob()) << "a curve that the table does not hold has no name";
    EXPECT_EQ(key.GetParam(KeyParam::Curve), 0);
    // Element 4 of the curve parameters is the order n. Its content is a signed DER integer, which
    // may begin with a zero byte to stay positive.
    const Integer order =
        Integer::FromTwosComplement(BERCoder::Decode(key.GetBlobParam(KeyParam::CurveParameters))[4].getValue());
    // Four equal-looking runs must give four different scalars, so the set would end up smaller if
    // Generate kept or repeated a d.
    std::set<Blob> scalars;
    for (int i = 0; i < 4; ++i) {
        key.Generate(nullptr);
        const Integer d = NumberOf(key, KeyParam::PrivateKey);
        EXPECT_TRUE(d > 0 && d < order);
        scalars.insert(d.Export());
        EXPECT_EQ(Verdict(key, Sign(key)), "good");
    }
    EXPECT_EQ(scalars.size(), 4u);

    // The point waits for both halves; once built, a lone half waits again.
    const Blob x = key.GetBlobParam(KeyParam::PointX);
    // Used at once, the new x would be paired with the old y, a point that is not on the curve. So
    // it is held back, and reading PointX still gives the old value until y arrives.
    key.SetParam(KeyParam::PointX, peer->GetBlobParam(KeyParam::PointX));
    EXPECT_EQ(key.GetBlobParam(KeyParam::PointX), x);
    key.SetParam(KeyParam::PointY, peer->GetBlobParam(KeyParam::PointY));
    EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey), peer->GetBlobParam(KeyParam::PublicKey));
    key.SetParam(KeyParam::PointX, x);
    EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey), peer->GetBlobParam(KeyParam::PublicKey));
}

TEST_F(EcKeys, OwnFormNamesTheCurveOrSpellsItOut) {
    // A curve that the table holds is written as its name, a string, and one that it does not hold
    // as a full parameter sequence.
    for (const auto& [curve, tag] : {std::pair{"secp384r1", tag::IA5String}, {"brainpoolP256r1", tag::Sequence}}) {
        const auto key = ImportedKey("ECDSA", OpenSslKey::Ec(curve).PrivateKeyInfo());
        // The body has 3 elements with the parameters alone, x and y make it 5, and d makes it 6.
        const std::pair<KeyExportType, size_t> kForms[] = {
            {KeyExportType::Parameters, 3}, {KeyExportType::Public, 5}, {KeyExportType::Private, 6}};
        for (const auto& [type, fields] : kForms) {
            const Blob encoded = key->Export(type);
            EXPECT_EQ(BERCoder::Decode(encoded)[1].getSize(), fields);
            EXPECT_EQ(BERCoder::Decode(encoded)[1][2].getTag(), tag);
            // Encoding, importing and encoding again must give the same bytes, so no form loses or
            // adds anything.
            EXPECT_EQ(ImportedKey("ECDSA", encoded)->Export(type), encoded);
        }
        // Parameters alone clear d and the point here, whereas the DSA key keeps its x in the same
        // case.
        key->Import(key->Export(KeyExportType::Parameters));
        EXPECT_EQ(NumberOf(*key, KeyParam::PrivateKey), 0);
        EXPECT_EQ(Verdict(*key, kMessage), "this is not a public key");
    }
}

TEST_F(EcKeys, EcdhGivesTheDigestOfOpenSslsSecret) {
    // secp112r2 and sect163k1 have the cofactors 4 and 2, so they show that multiplying by the
    // cofactor does not change the secret that OpenSSL computes. A secp521r1 coordinate does not
    // fill its 66 bytes, which brings leading zero bits into the digest.
    for (const char* curve : {"prime256v1", "secp521r1", "secp112r2", "sect163k1"}) {
        const OpenSslKey alice = OpenSslKey::Ec(curve), bob = OpenSslKey::Ec(curve);
        const auto key = ImportedKey("ECDH", alice.PrivateKeyInfo());
        EXPECT_EQ(Agree(*key, *ImportedKey("ECDH", bob.PrivateKeyInfo()), kMessage),
                  Digest("SHA512", alice.AgreeWith(bob) + kMessage))
            << curve;
    }
}

TEST_F(EcKeys, EcdhRefusesPeersOutsideItsGroup) {
    ECDHKey key;
    // The own private key is looked at before the peer: both are missing here, and the private one
    // is reported.
    EXPECT_EQ(ErrorOf([&] { Agree(key, key); }), "no private key");
    key.SetParam(KeyParam::Curve, "SECGz163k1");
    key.Generate(nullptr);
    EXPECT_EQ(ErrorOf([&] { Agree(key, ECDHKey()); }), "no public key");
    EXPECT_EQ(ErrorOf([&] { Agree(key, *ImportedKey("ECDH", OpenSslKey::Ec().PrivateKeyInfo())); }),
              "wrong elliptic curve");

    // Writes chosen coordinates into the key's own public form. The curve stays right, so only the
    // point can be the reason for a refusal.
    const auto failureWith = [&](int x, int y) {
        BERCoder peer = BERCoder::Decode(key.Export(KeyExportType::Public));
        peer[1][3] = ber::Integer(x);
        peer[1][4] = ber::Integer(y);
        return FailureOf<KeyException>([&] { key.Derive(peer.Export(), {}); });
    };
    // (5, 5) is not on the curve and is refused before any multiplication.
    EXPECT_EQ(failureWith(5, 5), "ECDHKey::derive: invalid public key");
    // On this curve (0, 1) has the order 2.
    EXPECT_EQ(failureWith(0, 1), "ECDHKey::svdp: error");
    key.SetParam(KeyParam::CofactorCompatible, 0);
    EXPECT_EQ(failureWith(0, 1), "ECDHKey::svdp: invalid public key");
    // No agreement has succeeded on this key, so there is no secret to export.
    EXPECT_EQ(key.Export(KeyExportType::Secret), Blob());
}

TEST_F(EcKeys, EcdhTakesOnlyThePeersOwnDomain) {
    const auto key = ImportedKey("ECDH", OpenSslKey::Ec().PrivateKeyInfo());
    const OpenSslKey bob = OpenSslKey::Ec();
    const auto peer = ImportedKey("ECDH", bob.PrivateKeyInfo());
    const BERCoder domain = BERCoder::Decode(peer->GetBlobParam(KeyParam::CurveParameters));
    // Element 1 describes the field, and its second part is the prime p.
    const Integer p = Integer::FromTwosComplement(domain[1][1].getValue());
    const Integer n = Integer::FromTwosComplement(domain[4].getValue());
    // The uncompressed base point: one prefix byte and 32 bytes of x, then 32 bytes of y from
    // offset 33.
    const Blob base = domain[3].getValue();
    // The base point -G: x and p - y.
    const Blob negatedBase = base.slice(0, 33) + (p - Integer::FromOctetString(base.slice(33))).GetOctetString(32);

    // Replaces one element of the peer's domain and puts the whole domain, spelt out, where the
    // peer's own form had the curve.
    const auto deriveWith = [&](size_t field, const BERCoder& value) {
        BERCoder parameters = domain;
        parameters[field] = value;
        BERCoder encoded = BERCoder::Decode(peer->Export(KeyExportType::Public));
        encoded[1][2] = parameters;
        return ErrorOf([&] { key->Derive(encoded.Export(), {}); });
    };
    // The cofactor of this curve is 1, so this changes only the spelling and must lead to the same
    // secret as the short form.
    EXPECT_EQ(deriveWith(5, ber::Integer(1)), "no error") << "the named curve spelt out";
    const Blob spelt = key->Export(KeyExportType::Secret);
    EXPECT_EQ(spelt, Agree(*key, *peer));
    // Both sides of the right value are tried, as well as n, which is far too large for a
    // cofactor.
    for (const BERCoder& cofactor : {ber::Integer(-1), ber::Integer(0), ber::Integer(2), pk::NumberElement(n)}) {
        EXPECT_EQ(deriveWith(5, cofactor), "invalid cofactor") << blob2hex(cofactor.Export());
    }
    EXPECT_EQ(deriveWith(3, ber::OctetString(negatedBase)), "wrong elliptic curve");
    EXPECT_EQ(deriveWith(4, pk::NumberElement(n + 2)), "wrong elliptic curve");
}

TEST_F(EcKeys, AcceptTheCofactorOfEveryNamedCurve) {
    // Both ends are included, so 0x1000 to 0x1018 gives 25 curves and 0x2000 to 0x202B gives 44.
    // An id without a curve inside these ranges would break the test.
    for (const auto& [first, last] : {std::pair{0x1000, 0x1018}, {0x2000, 0x202B}}) {
        for (int32_t id = first; id <= last; ++id) {
            const ECPGroup curve(id);
            ECDHKey key;
            // Setting the parameters in spelt-out form makes the key check the cofactor.
            EXPECT_EQ(ErrorOf([&] { key.SetParam(KeyParam::CurveParameters, curve->Export()); }), "no error") << id;
        }
    }
}

TEST_F(EcKeys, TheBasePointIsAPublicKeyLikeAnyOther) {
    // With Q = G the shared point is the other side's own public point.
    const OpenSslKey alice = OpenSslKey::Ec("secp521r1");
    const auto key = ImportedKey("ECDH", alice.PrivateKeyInfo());
    ECDHKey one;
    // The curve has to be set before d, because the public point is computed as d times the base
    // point.
    one.SetParam(KeyParam::CurveParameters, key->GetBlobParam(KeyParam::CurveParameters));
    one.SetParam(KeyParam::PrivateKey, "1");
    // The shared point is Alice's own public point, and the secret uses its x. 521 bits need 66
    // bytes, and the fixed width restores leading zeros that the plain number may lack.
    EXPECT_EQ(Agree(*key, one, kMessage),
              Digest("SHA512", Integer::FromOctetString(alice.Number("qx")).GetOctetString(66) + kMessage));

    // d = 1, and OpenSSL verifies under the public key G.
    ECDSAKey signer;
    signer.SetParam(KeyParam::Curve, "NISTp256r1");
    signer.SetParam(KeyParam::PrivateKey, "1");
    // Another P-256 key serves as a template: its algorithm part is kept and only the bit string
    // with the point is replaced.
    BERCoder info = BERCoder::Decode(OpenSslKey::Ec().PublicKeyInfo());
    info[1] = ber::BitString(signer.GetBlobParam(KeyParam::PublicKey));
    const Blob signature = Sign(signer);
    EXPECT_EQ(Verdict(signer, signature), "good");
    EXPECT_TRUE(OpenSslKey::FromPublicKeyInfo(info.Export()).Verifies("SHA1", kMessage, signature));

    ECDHKey none;
    none.SetParam(KeyParam::Curve, "NISTp256r1");
    // The private form with no d and no point is written with the 3 parameter elements, where the
    // ECDSA key refuses.
    EXPECT_EQ(BERCoder::Decode(none.Export(KeyExportType::Private))[1].getSize(), 3u) << "no point to write";
}

}  // namespace
}  // namespace tul
