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
    key->SetParam(KeyParam::PrivateKey, hex2blob("00c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    key->SetParam(KeyParam::Hash, "SHA256");
    const auto sign = [&](const char* k) {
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

        const DSAMisc::Signature kOutOfRange[] = {{0, 0}, {0, s}, {r, 0}, {n, s}, {r, n}, {r + n, s}, {r, s + n}};
        for (const auto& pair : kOutOfRange) {
            EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature(pair.r, pair.s)), outOfRange);
        }

        const BERCoder rElement(tag::Integer, r.Export());
        const BERCoder sElement(tag::Integer, s.Export());
        const Blob contents = good.slice(2);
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

        for (size_t i = 0; i < good.size(); ++i) {
            EXPECT_NE(Verdict(*key, Flipped(good, i)), "good") << i;
            EXPECT_NE(Verdict(*key, good.slice(0, i)), "good") << i;
        }
    }
}

TEST_F(PairSignatures, NothingVerifiesUnderAPointThatIsNoKey) {
    // With Q at infinity, anyone can sign with s = 1 and r = x(m * G).
    const ECPGroup curve("ANSIp256r1");
    const Integer m = Integer::FromOctetString(Digest("SHA1", kMessage));
    const auto key = NewCurveKey("ECDSA");
    key->SetParam(KeyParam::PublicKey, Blob{0});
    EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature((curve.GetBasePoint() * m).GetX(), 1)), "bad");

    // For a digest of zero and r = s, the verifier's sum is Q itself, whatever curve that lies on.
    key->SetParam(KeyParam::Hash, "DummyHash");
    BERCoder offCurve = BERCoder::Decode(key->Export(KeyExportType::Public));
    offCurve[1][3] = offCurve[1][4] = ber::Integer(5);
    key->Import(offCurve.Export());
    EXPECT_EQ(Verdict(*key, DSAMisc::asnEncodeSignature(5, 5), Blob{0}), "bad");
}

}  // namespace
}  // namespace tul
