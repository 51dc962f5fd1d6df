/*
 * Checks DSA, ECDSA and ECGDSA signatures against OpenSSL, Botan and a published example, and then
 * against inputs on the borders of what a verifier may accept. A test makes or imports a key, sets
 * its parameters, and passes it to Sign or Verdict. The later tests choose the verifier's
 * intermediate values first and compute a key, digest and signature that lead there. Refusals are
 * compared as text, so a plain "bad" is told apart from an exception.
 */
#include <botan/auto_rng.h>
#include <botan/ecgdsa.h>
#include <botan/pubkey.h>

#include "lib/crypto/pk/dl/dsa_misc.h"
#include "lib/math/ec/ecp.h"
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using pk::DSAMisc;
using PairSignatures = PublicKeyFixture;

std::unique_ptr<IKey> NewCurveKey(const char* type) {
    auto key = KeyReg::CreateKey(type);
    key->SetParam(KeyParam::Curve, "ANSIp256r1");
    key->Generate(nullptr);
    return key;
}

TEST_F(PairSignatures, PassBothWaysWithOpenSsl) {
    // The orders differ in length from the digests: secp112r2 has one of 110 bits, so even SHA1's
    // 160 must be cut, while secp521r1 takes all 512 of SHA512. The order of secp160r1 has 161
    // bits, one more than its field.
    const std::pair<const char*, OpenSslKey> kPeers[] = {
        {"DSA", OpenSslKey::Dsa()},
        {"ECDSA", OpenSslKey::Ec("secp112r2")},
        {"ECDSA", OpenSslKey::Ec("secp160r1")},
        {"ECDSA", OpenSslKey::Ec("prime256v1")},
        {"ECDSA", OpenSslKey::Ec("secp521r1")},
        {"ECDSA", OpenSslKey::Ec("brainpoolP256r1")},
        {"ECDSA", OpenSslKey::Ec("sect233k1")},
    };
    for (const auto& [type, peer] : kPeers) {
        const auto key = ImportedKey(type, peer.PrivateKeyInfo());
        for (const char* hash : {"SHA1", "SHA256", "SHA512"}) {
            SCOPED_TRACE(blob2hex(peer.PrivateKeyInfo()) + " " + hash);
            key->SetParam(KeyParam::Hash, hash);
            // The public key is never told the hash, so a good verdict for all three needs the
            // exported form to carry it.
            const auto publicKey = ImportedKey(type, key->Export(KeyExportType::Public));
            EXPECT_TRUE(peer.Verifies(hash, kMessage, Sign(*key)));
            EXPECT_NE(Sign(*key), Sign(*key));
            EXPECT_EQ(Verdict(*publicKey, peer.Sign(hash, kMessage)), "good");
            EXPECT_EQ(Verdict(*publicKey, peer.Sign(hash, Flipped(kMessage, 0))), "bad");
        }
    }
}

TEST_F(PairSignatures, EcgdsaPassesBothWaysWithBotan) {
    const auto key = NewCurveKey("ECGDSA");
    key->SetParam(KeyParam::Hash, "SHA256");
    Botan::AutoSeeded_RNG generator;
    const Blob d = key->GetBlobParam(KeyParam::PrivateKey);
    // Botan works out its public point from d, so both directions also test the point that our key
    // holds.
    const Botan::ECGDSA_PrivateKey peer(generator, Botan::EC_Group("secp256r1"), Botan::BigInt(d.data(), d.size()));

    const Blob ours = Sign(*key);
    EXPECT_TRUE(Botan::PK_Verifier(peer, "EMSA1(SHA-256)", Botan::DER_SEQUENCE)
                    .verify_message(kMessage.data(), kMessage.size(), ours.data(), ours.size()));
    const Blob theirs(Botan::PK_Signer(peer, generator, "EMSA1(SHA-256)", Botan::DER_SEQUENCE)
                          .sign_message(kMessage.data(), kMessage.size(), generator));
    EXPECT_EQ(Verdict(*key, theirs), "good");
    EXPECT_EQ(Verdict(*ImportedKey("ECDSA", key->Export(KeyExportType::Public)), theirs), "bad");
}

TEST_F(PairSignatures, AGivenNonceGivesThePublishedSignature) {
    // RFC 6979, A.2.5
    const auto key = NewCurveKey("ECDSA");
    // Number parameters are in two's complement: without the leading 00 this one, whose next byte
    // is c9, would be negative.
    key->SetParam(KeyParam::PrivateKey, hex2blob("00cc0b57cb828b4ae33024e37b5a5ce6dc3f31eb52af59c4d632e1983fcd23409f"));
    key->SetParam(KeyParam::Hash, "SHA256");
    const auto sign = [&](const char* k) {
        // When signing, the second argument is the nonce k; when verifying, as in Verdict, it is
        // the signature.
        return key->CreateAlgorithm(AlgorithmMode::Sign, hex2blob(k))->Process(AsBytes("sample"));
    };
    const auto pair =
        DSAMisc::asnDecodeSignature(sign("a6e3c57dd01abe90086538398355dd4c3b17aa873382b0f24d6129493d8aad60"));
    EXPECT_EQ(pair.r, Integer("0xefd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"));
    EXPECT_EQ(pair.s, Integer("0xf7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"));
    EXPECT_EQ(ErrorOf([&] { sign("00"); }), "no usable k");
}

TEST_F(PairSignatures, RefuseNumbersOutOfRangeAndAnyCodingButDer) {
    const auto dsa = ImportedKey("DSA", OpenSslKey::Dsa().PrivateKeyInfo());
    const Integer curveOrder = ECPGroup("ANSIp256r1")->GetOrder();
    const std::tuple<std::unique_ptr<IKey>, Integer, const char*> kSchemes[] = {
        {dsa->Clone(), NumberOf(*dsa, KeyParam::DomainQ), "Invalid signature."},
        {NewCurveKey("ECDSA"), curveOrder, "bad"},
        {NewCurveKey("ECGDSA"), curveOrder, "bad"},
    };
    for (const auto& [key, n, outOfRange] : kSchemes) {
        // An r that needs its leading zero.
        Blob good = Sign(*key);
        while (BERCoder::Decode(good)[0].getValue()[0] != 0) good = Sign(*key);
        ASSERT_EQ(Verdict(*key, good), "good");
        const auto [r, s] = DSAMisc::asnDecodeSignature(good);

        // The last two have the residues of r and s modulo n, so arithmetic alone would accept
        // them; only a check for the range 1 to n - 1 refuses them.
        const DSAMisc::Signature kOutOfRange[] = {{0, 0}, {0, s}, {r, 0}, {n, s}, {r, n}, {r + n, s}, {r, s + n}};
        for (const auto& pair : kOutOfRange) {
            EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature(pair.r, pair.s)), outOfRange);
        }

        const BERCoder rElement(tag::Integer, r.Export());
        const BERCoder sElement(tag::Integer, s.Export());
        // Drops the tag and the single length byte. One byte is enough while the contents stay
        // below 128; with a 256-bit order they take at most 2 * (2 + 33) = 70.
        const Blob contents = good.slice(2);
        // DER wants the shortest length, so 46 may not be written as 81 46. The negative r loses
        // the zero that the loop above waited for, and its top bit becomes a sign.
        const std::pair<const char*, Blob> kCodings[] = {
            {"trailing byte", good + Blob{0}},
            {"third number", ber::Sequence(rElement, sElement, ber::Integer(0)).Export()},
            {"long length", Blob{0x30, 0x81, good[1]} + contents},
            {"short length", Blob{0x30, static_cast<uint8_t>(good[1] - 1)} + contents},
            {"indefinite length", Blob{0x30, 0x80} + contents + Blob{0, 0}},
            {"padded r", ber::Sequence(BERCoder(tag::Integer, Blob{0} + r.Export()), sElement).Export()},
            {"negative r", ber::Sequence(BERCoder(tag::Integer, r.Export().slice(1)), sElement).Export()},
        };
        for (const auto& [name, coding] : kCodings) EXPECT_EQ(Verdict(*key, coding), "bad") << name;
        EXPECT_EQ(Verdict(*key, Flipped(good, 0)), "An ASN sequence expected.");
        EXPECT_EQ(Verdict(*key, ber::Sequence(rElement).Export()), "2. Object: An ASN INTEGER expected.");
        EXPECT_EQ(Verdict(*key, ber::Sequence(ber::Null(), sElement).Export()), "1. Object: An ASN INTEGER expected.");

        for (size_t i = 0; i < good.size(); ++i) {
            EXPECT_NE(Verdict(*key, Flipped(good, i)), "good") << i;
            EXPECT_NE(Verdict(*key, good.slice(0, i)), "good") << i;
        }
    }
}

/// Works backwards from the verifier's sum u1 * G + u2 * Q to a key, a digest and a signature with the given r, and
/// expects OpenSSL's verdict and ours to be `good`.
void ExpectVerdictOnSum(const ECP& sum, const Integer& u1, const Integer& u2, const Integer& r, bool good) {
    const ECPGroup curve = sum.GetGroup();
    const Integer& n = curve->GetOrder();
    // The verifier computes u1 = e / s and u2 = r / s, so s = r / u2 and e = u1 * s. With n = 11,
    // r = 3, u1 = 5 and u2 = 7, s = 3 * 8 % 11 = 2 and e = 10; back again, 3 / 2 = 7 and 10 / 2 =
    // 5. u2 must not be 0 modulo n.
    const Integer s = r * u2.InverseMod(n) % n;
    const size_t size = n.ByteLength();
    // The bits beyond the order's length must not count.
    const Blob digest = ((u1 * s % n) << (8 * size - n.BitLength())).GetOctetString(size) + Blob{0xFF};
    const Blob q = ((sum - curve.GetBasePoint() * u1) * u2.InverseMod(n))->Export(PointFormat::Uncompressed);
    const Blob signature = DSAMisc::asnEncodeSignature(r, s);

    const auto key = KeyReg::CreateKey("ECDSA");
    key->SetParam(KeyParam::CurveParameters, curve->Export());
    key->SetParam(KeyParam::PublicKey, q);
    key->SetParam(KeyParam::Hash, "DummyHash");
    EXPECT_EQ(Verdict(*key, signature, digest), good ? "good" : "bad");

    const BERCoder algorithm = ber::Sequence(ber::Oid("1.2.840.10045.2.1"), BERCoder::Decode(curve->Export()));
    const auto peer = OpenSslKey::FromPublicKeyInfo(ber::Sequence(algorithm, ber::BitString(q)).Export());
    EXPECT_EQ(peer.Verifies(nullptr, digest, signature), good);
}

/// The first point whose x is `x` or more.
ECP PointFrom(const ECPGroup& curve, Integer x) {
    for (;; ++x) {
        try {
            // 02 asks for the even y. About half of all x have no point, and the exception just
            // moves the search on.
            return ECP(curve, Blob{0x02} + x.GetOctetString(curve->GetModulus().ByteLength()));
        } catch (const BadException&) {
        }
    }
}

TEST_F(PairSignatures, EcdsaAgreesWithOpenSslAtTheEdgesOfItsArithmetic) {
    for (const char* name : {"ANSIp256r1", "SECGp256k1", "NISTp521r1"}) {
        SCOPED_TRACE(name);
        const ECPGroup curve(name);
        const ECP g = curve.GetBasePoint();
        const Integer& n = curve->GetOrder();
        const Integer u = Integer::FromOctetString(Noise(80)) % n;
        const auto expectGood = [&](const ECP& sum, const Integer& u1, const Integer& u2) {
            ExpectVerdictOnSum(sum, u1, u2, sum.GetX() % n, true);
        };

        // Both halves are u * G, so adding them is a doubling, which the formula for two different
        // points cannot do.
        expectGood(g * (2 * u), u, u + 1);               // u1 * G = u2 * Q
        ExpectVerdictOnSum(ECP(curve), u, 7, 1, false);  // u1 * G = -u2 * Q
        expectGood(g * (u - 7), u, 7);                   // Q = -G
        expectGood(g * u, 0, n - 1);                     // a digest of zero
        expectGood(g * u, n - 1, 2);
        expectGood(PointFrom(curve, 1), u, 1);  // a tiny r, and s = r

        // Such an x lies between n and p, and r is x - n: for x = n + 5, r is 5. The verifier has
        // to reduce x before it compares, but may not accept an r that is itself n or more.
        const ECP beyondTheOrder = PointFrom(curve, n + 1);
        expectGood(beyondTheOrder, u, 7);
        ExpectVerdictOnSum(beyondTheOrder, u, 7, beyondTheOrder.GetX(), false);
        // r + n is the x of the sum only modulo p.
        ExpectVerdictOnSum(PointFrom(curve, 1), u, 7, PointFrom(curve, 1).GetX() + curve->GetModulus() - n, false);
    }
}

TEST_F(PairSignatures, NothingVerifiesUnderAPointThatIsNoKey) {
    // With Q at infinity, anyone can sign with s = 1 and r = x(m * G).
    const ECPGroup curve("ANSIp256r1");
    const Integer m = Integer::FromOctetString(Digest("SHA1", kMessage));
    const auto key = NewCurveKey("ECDSA");
    // A lone 0 encodes infinity. u1 is then the digest m and u2 * Q adds nothing, so the sum is m
    // * G, provided that the key hashes with SHA1 as above.
    key->SetParam(KeyParam::PublicKey, Blob{0});
    EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature((curve.GetBasePoint() * m).GetX(), 1)), "bad");

    // For a digest of zero and r = s, the verifier's sum is Q itself, whatever curve that lies on.
    key->SetParam(KeyParam::Hash, "DummyHash");
    BERCoder offCurve = BERCoder::Decode(key->Export(KeyExportType::Public));
    // Q becomes (5, 5). With e = 0 and r = s = 5, u1 is 0 and u2 is 1, so the sum is (5, 5) and
    // its x equals r.
    offCurve[1][3] = offCurve[1][4] = ber::Integer(5);
    key->Import(offCurve.Export());
    EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature(5, 5), Blob{0}), "bad");
}

}  // namespace
}  // namespace tul
