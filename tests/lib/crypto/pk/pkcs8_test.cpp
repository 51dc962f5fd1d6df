/*
 * Imports keys written by OpenSSL in PKCS #8, exports them again and compares, then changes one
 * detail at a time and expects a refusal. The changes are made on the decoded tree: PrivateKeyOf
 * opens the DER inside the private key's octet string, a field is altered, and WithPrivateKey puts
 * the result back into an otherwise unchanged structure. This keeps the lengths right, so that a
 * refusal is due to the altered value.
 */
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using Pkcs8 = PublicKeyFixture;

// The value may have another length than the one it replaces, since Export writes the enclosing
// lengths anew.
Blob WithPrivateKey(const Blob& der, const Blob& privateKey) {
    BERCoder info = BERCoder::Decode(der);
    info[2].setValue(privateKey);
    return info.Export();
}

// Element 2 is an octet string whose contents are DER of their own, hence two decodings; a bare
// number in there cannot be read this way.
BERCoder PrivateKeyOf(const Blob& der) {
    return BERCoder::Decode(BERCoder::Decode(der)[2].getValue());
}

TEST_F(Pkcs8, RsaAndDsaKeysComeBackByteForByte) {
    // At this size OpenSSL takes d modulo lcm(p - 1, q - 1).
    const Blob rsa = OpenSslKey::Rsa(2048).PrivateKeyInfo();
    // Several values of d fit one e, so equal bytes need the same choice of d, not just a working
    // key.
    EXPECT_EQ(ImportedKey("RSA", rsa)->Export(KeyExportType::PKCS8), rsa);

    const auto dsa = OpenSslKey::Dsa();
    const auto key = ImportedKey("DSA", dsa.PrivateKeyInfo());
    EXPECT_EQ(key->Export(KeyExportType::PKCS8), dsa.PrivateKeyInfo());
    EXPECT_EQ(key->GetBlobParam(KeyParam::PublicKey), dsa.SignedNumber("pub"));
}

TEST_F(Pkcs8, WritesEachKeyTypeInItsOwnForm) {
    const OpenSslKey dh = OpenSslKey::Dh();
    const auto dhKey = KeyReg::CreateKey("DH");
    dhKey->SetParam(KeyParam::DomainP, dh.SignedNumber("p"));
    dhKey->SetParam(KeyParam::DomainQ, dh.SignedNumber("q"));
    dhKey->SetParam(KeyParam::DomainG, dh.SignedNumber("g"));
    dhKey->SetParam(KeyParam::PrivateKey, dh.SignedNumber("priv"));
    const BERCoder domain = BERCoder::Decode(dhKey->Export(KeyExportType::PKCS8))[1][1];
    ASSERT_EQ(domain.getSize(), 3u);
    EXPECT_EQ(domain[0].getValue(), dh.SignedNumber("p"));
    EXPECT_EQ(domain[1].getValue(), dh.SignedNumber("g")) << "X9.42 order: p, g, q";
    EXPECT_EQ(domain[2].getValue(), dh.SignedNumber("q"));

    // The ECPrivateKey version is 1 as an ECDSA key writes it and 0 as an ECDH key does, beside its point.
    const Blob ec = OpenSslKey::Ec().PrivateKeyInfo();
    const BERCoder ecdsa = PrivateKeyOf(ImportedKey("ECDSA", ec)->Export(KeyExportType::PKCS8));
    EXPECT_EQ(ecdsa.getSize(), 2u);
    EXPECT_EQ(ecdsa[0].getValue(), Blob{1});
    const BERCoder ecdh = PrivateKeyOf(ImportedKey("ECDH", ec)->Export(KeyExportType::PKCS8));
    EXPECT_EQ(ecdh.getSize(), 3u);
    EXPECT_EQ(ecdh[0].getValue(), Blob{0});
    EXPECT_EQ(ecdh[2].getTag(), tag::BitString);
}

TEST_F(Pkcs8, RsaKeyWithoutPrimesStillSigns) {
    const auto peer = OpenSslKey::Rsa(1024);
    const auto key = ImportedKey("RSA", peer.PrivateKeyInfo());
    // Setting the modulus, even to the value it had, makes the key drop its primes.
    key->SetParam(KeyParam::Modulus, peer.SignedNumber("n"));
    // PKCS #1 v1.5 padding for signatures has no random part, so the results can be compared byte
    // for byte.
    EXPECT_EQ(Sign(*ImportedKey("RSA", key->Export(KeyExportType::PKCS8))), peer.Sign("SHA1", kMessage));
}

TEST_F(Pkcs8, CurveKeyWithItsTopBitSetPassesBothWays) {
    // 33 bytes are 32 and the zero that keeps a number with its top bit set from being negative.
    // PKCS #8 holds the private value unsigned, so import and export must deal with that zero.
    auto peer = OpenSslKey::Ec();
    while (peer.SignedNumber("priv").size() != 33) peer = OpenSslKey::Ec();
    for (const char* type : {"ECDSA", "ECDH"}) {
        const auto key = ImportedKey(type, peer.PrivateKeyInfo());
        EXPECT_EQ(key->GetTextParam(KeyParam::Curve), "ANSIp256r1");
        EXPECT_EQ(key->GetBlobParam(KeyParam::PointX), peer.SignedNumber("qx"));
        EXPECT_EQ(key->GetBlobParam(KeyParam::PointY), peer.SignedNumber("qy"));
        EXPECT_EQ(ImportedKey(type, key->Export(KeyExportType::PKCS8))->Export(KeyExportType::Private),
                  key->Export(KeyExportType::Private));
    }
    const Blob ours = ImportedKey("ECDSA", peer.PrivateKeyInfo())->Export(KeyExportType::PKCS8);
    EXPECT_EQ(OpenSslKey::FromPrivateKeyInfo(ours).Number("priv"), peer.Number("priv"));
}

TEST_F(Pkcs8, TakesABareNumberButNotDamagedDer) {
    const std::pair<const char*, Blob> kKeys[] = {{"DSA", OpenSslKey::Dsa().PrivateKeyInfo()},
                                                  {"ECDSA", OpenSslKey::Ec().PrivateKeyInfo()}};
    for (const auto& row : kKeys) {
        SCOPED_TRACE(row.first);
        const auto import = [&](const Blob& value) {
            return ImportedKey(row.first, WithPrivateKey(row.second, value));
        };
        // Read as DER, the second would be the number 5 with two bytes left over and the third a
        // tag without a length, so all three count as plain unsigned numbers.
        for (const Blob& bare : {hex2blob("f1e2d3c4b5"), hex2blob("0201050607"), hex2blob("30")}) {
            EXPECT_EQ(NumberOf(*import(bare), KeyParam::PrivateKey), Integer::FromOctetString(bare));
        }
        // 02 turns into 06 and 30 into 34: still whole DER elements, but of the wrong type, which
        // must not pass for a number.
        EXPECT_EQ(ErrorOf([&] { import(Flipped(PrivateKeyOf(row.second).Export(), 0, 0x04)); }), "wrong format");
    }
}

TEST_F(Pkcs8, RefusesRsaNumbersThatDoNotFitTogether) {
    const Blob der = OpenSslKey::Rsa(1024).PrivateKeyInfo();
    // The fields are e, d, p and q, after the version and n. The flip is in byte 1 because byte 0
    // may be just a leading zero; an e of 01 00 01 becomes 01 01 01.
    for (const size_t field : {2, 3, 4, 5}) {
        BERCoder numbers = PrivateKeyOf(der);
        numbers[field].setValue(Flipped(numbers[field].getValue(), 1));
        EXPECT_THROW(ImportedKey("RSA", WithPrivateKey(der, numbers.Export())), KeyException) << field;
    }
}

TEST_F(Pkcs8, RefusesAPrivateValueThatDoesNotFitItsPoint) {
    const Blob standard = OpenSslKey::Ec().PrivateKeyInfo();
    // The two layouts differ, but both carry the point, against which the private value is
    // checked.
    for (const Blob& der : {standard, ImportedKey("ECDH", standard)->Export(KeyExportType::PKCS8)}) {
        BERCoder fields = PrivateKeyOf(der);
        fields[1].setValue(Flipped(fields[1].getValue(), 9));
        EXPECT_EQ(ErrorOf([&] { ImportedKey("ECDH", WithPrivateKey(der, fields.Export())); }), "wrong format");
    }
}

TEST_F(Pkcs8, RefusesADomainWhoseOrderIsNotThatOfItsGenerator) {
    // ECParameters lists version, field, curve, base point and then the order, while a DSA domain
    // is p, q, g at 0 to 2.
    constexpr size_t kCurveOrder = 4;
    const Blob dsa = OpenSslKey::Dsa().PrivateKeyInfo();
    const std::tuple<const char*, Blob, size_t> kDamaged[] = {
        {"DSA", dsa, 0}, {"DSA", dsa, 1}, {"DSA", dsa, 2}, {"ECDSA", OpenSslKey::Ec().PrivateKeyInfo(), kCurveOrder}};
    for (const auto& row : kDamaged) {
        BERCoder info = BERCoder::Decode(std::get<Blob>(row));
        BERCoder& number = info[1][1][std::get<size_t>(row)];
        number.setValue(Flipped(number.getValue(), 15));
        EXPECT_EQ(ErrorOf([&] { ImportedKey(std::get<const char*>(row), info.Export()); }), "wrong format");
    }
}

TEST_F(Pkcs8, RefusesOtherStructures) {
    const Blob rsa = OpenSslKey::Rsa(1024).PrivateKeyInfo();
    // FailureOf gives the function's name with the message, and "no error" if nothing is thrown.
    const auto failure = [](const char* type, const Blob& der) {
        return FailureOf<InvalidKeyException>([&] { ImportedKey(type, der); });
    };
    EXPECT_EQ(failure("DSA", rsa), "PKCS8::importToDsaKey: wrong algorithm");
    EXPECT_EQ(failure("DH", rsa), "PKCS8::importToDHKey: wrong algorithm");

    BERCoder info = BERCoder::Decode(rsa);
    info.append(ber::Constructed(tag::ContextConstructed(0)));
    EXPECT_EQ(failure("RSA", info.Export()), "no error") << "attributes are ignored";
    // The attributes are still there, but were just accepted, so the version alone is what is
    // refused.
    info[0] = ber::Integer(1);
    EXPECT_EQ(failure("RSA", info.Export()), "PKCS8::importToRsaKey: wrong format");

    BERCoder withOtherPrimes = PrivateKeyOf(rsa);
    withOtherPrimes.append(ber::Sequence());
    EXPECT_EQ(failure("RSA", WithPrivateKey(rsa, withOtherPrimes.Export())), "PKCS8::importToRsaKey: wrong format");
    // Nine numbers and no more.
    BERCoder withTenNumbers = PrivateKeyOf(rsa);
    withTenNumbers.append(ber::Integer(1));
    EXPECT_EQ(failure("RSA", WithPrivateKey(rsa, withTenNumbers.Export())), "PKCS8::importToRsaKey: wrong format");

    BERCoder namedCurve = BERCoder::Decode(OpenSslKey::Ec().PrivateKeyInfo());
    // This names the same curve, prime256v1, which the import takes by its explicit parameters.
    namedCurve[1][1] = ber::Oid("1.2.840.10045.3.1.7");
    EXPECT_EQ(failure("ECDH", namedCurve.Export()), "PKCS8::importToEcdhKey: wrong format");
}

}  // namespace
}  // namespace tul
