#include "lib/tokens/zr/acos/acos_zr_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/tables/card_tables.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"
#include "tests/lib/tokens/zr_card.h"

namespace tul {
namespace {

using test::AcosReader;
using test::ErrorOf;
using Type = ProfileObjectType;

const Blob kUserPin{"1234"};

/// A blank ACOS card with the corporate profile that our installer makes on it.
struct CorporateCard {
    explicit CorporateCard(const sim::acos::Chip& chip = {}) : c(sim::acos::MakeBlankCard(chip)) {
        c.os->Install_zrProfile({.serialNumber = {},
                                 .transportPin = hex2blob(sim::acos::kTransportPin),
                                 .soPin = Blob{"87654321"},
                                 .userPin = kUserPin,
                                 .label = {},
                                 .retryCounter = 3},
                                ACOS::kMainApplication);
        Reopen();
    }

    /// The profile as a new connection finds it, with the user logged in.
    ACOSzrProfile& Reopen() {
        token.reset();
        ACOS& os = c.Reopen();
        EXPECT_TRUE(DetectACOSzrProfile(os));
        EXPECT_FALSE(DetectACOSklvdProfile(os));
        token = std::make_unique<ACOSzrProfile>(os);
        token->VerifyUserPin(kUserPin);
        return *token;
    }

    IKey& KeyAt(size_t index) {
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            if (token->GetTokenKey(i).GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index)) {
                return token->GetTokenKey(i);
            }
        }
        throw std::runtime_error("no key at " + std::to_string(index));
    }

    AcosReader c;
    std::unique_ptr<ACOSzrProfile> token;
};

TEST(ACOSzrProfile, GeneratesImportsAndSignsWithKeysThatAReopenedCardStillHas) {
    InitializeLibrary();
    CorporateCard card;
    EXPECT_EQ(card.token->GetPINCount(), 2U);
    EXPECT_EQ(card.token->GetTokenKeyCount(), 0U);

    ACOSzrProfile& token = *card.token;
    EXPECT_EQ(ErrorOf([&] { token.GenerateRSAKeyPair({}, {}, 2048); }), "key size too large");
    EXPECT_EQ(ErrorOf([&] {
                  token.ImportRSAKeyPair({}, {}, test::SmallKey().Number("n"), test::SmallKey().Number("d"),
                                         Blob{0x03});
              }),
              "bad public exponent");

    const size_t generated = token.GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("g"),
                                                      test::KeyNamed<PublicKeyInfoRecord>("g"), 1024);
    token.AddProfileKey(key_usage::Sign | key_usage::Decrypt, token.GetDirectoryEntry(generated).valueRecord,
                        generated);
    const size_t imported =
        token.ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("i"), test::KeyNamed<PublicKeyInfoRecord>("i"),
                                  test::SmallKey().Number("rsa-factor1"), test::SmallKey().Number("rsa-factor2"),
                                  test::SmallKey().Number("d"), test::SmallKey().Number("e"));
    // The first key file of an empty profile, and no number that a record has.
    EXPECT_EQ(token.GetDirectoryEntry(generated).valueRecord, 0x83);
    const uint16_t importedNumber = token.GetDirectoryEntry(imported).valueRecord;
    for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
        EXPECT_NE(token.GetDirectoryEntry(index).infoRecord, importedNumber);
    }
    test::ExpectSignsAndDecrypts(card.KeyAt(generated), test::PublicHalfOf(card.KeyAt(generated)));

    ACOSzrProfile& reopened = card.Reopen();
    ASSERT_EQ(reopened.GetTokenKeyCount(), 2U);
    const test::OpenSslKey generatedPublic = test::PublicHalfOf(card.KeyAt(generated));
    test::ExpectSignsAndDecrypts(card.KeyAt(generated), generatedPublic);
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), test::SmallKey());

    // A deleted pair keeps its entry and its key number, and leaves the other key alone.
    reopened.DeleteKeyPair(generated);
    ACOSzrProfile& afterDelete = card.Reopen();
    EXPECT_EQ(afterDelete.GetDirectoryEntry(generated).type, Type::FailedWrite);
    EXPECT_EQ(afterDelete.GetTokenKeyCount(), 1U);
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), test::SmallKey());
    const size_t next = afterDelete.GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("n"),
                                                       test::KeyNamed<PublicKeyInfoRecord>("n"), 1024);
    EXPECT_NE(afterDelete.GetDirectoryEntry(next).valueRecord, 0x83);
}

TEST(ACOSzrProfile, GeneratesECKeysOnTheLargestCurveThatTheSizeReachesAndSignsVerifiably) {
    InitializeLibrary();
    // A chip that can make EC keys in any application.
    CorporateCard card({.ecKeys = true});
    EXPECT_TRUE(card.token->SupportsECC());
    EXPECT_EQ(ErrorOf([&] { card.token->GenerateECKeyPair({}, {}, 128); }), "key size too small");
    const struct {
        size_t bits;
        int32_t curveBits;
    } kCases[] = {{160, 161}, {224, 192}, {256, 256}};
    std::vector<size_t> indexes;
    for (const auto& row : kCases) {
        const auto key = card.token->NewKey(KeyKind::PrivateEC);
        key->SetParam(KeyParam::KeySize, static_cast<int32_t>(row.bits));
        key->Generate(nullptr);
        indexes.push_back(static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex)));
    }
    card.Reopen();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].bits);
        const auto key = card.KeyAt(indexes[i]).Clone();
        EXPECT_EQ(key->GetParam(KeyParam::KeySize), kCases[i].curveBits);
        // The signing algorithm of an EC key takes the hash.
        const Blob message("to be signed");
        Blob hash(SHA256_DIGEST_LENGTH);
        SHA256(message.data(), message.size(), hash.data());
        EXPECT_TRUE(
            test::PublicHalfOf(*key).Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(hash)));
    }
}

TEST(ACOSzrProfile, CiphersWithAStoredSecretKeyOnTheHostAsThePublishedVectorsSay) {
    InitializeLibrary();
    CorporateCard card;
    for (const test::CipherVector& vector : test::CipherVectors()) {
        if (vector.cipher != "DES" && vector.cipher != "TripleDES") continue;
        SCOPED_TRACE(vector.cipher);
        BlockCipherKeyInfoRecord record;
        record.label = vector.cipher;
        record.cipherName = vector.cipher;
        record.keyLength = static_cast<uint32_t>(hex2blob(vector.key).size());
        const auto key = card.token->NewKey(KeyKind::Secret);
        key->SetParam(KeyParam::KeyInfo, record.Export());
        key->SetParam(KeyParam::RawKey, hex2blob(vector.key));
        const auto index = static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex));
        // Found at once by its key file, not only after reloading.
        test::ExpectEnciphers(card.KeyAt(index), vector);
        card.Reopen();
        test::ExpectEnciphers(card.KeyAt(index), vector);
    }
    EXPECT_EQ(ErrorOf([&] { card.token->Encrypt(0x83, Blob(8)); }), "wrong key ID");
}

TEST(ACOSklvdProfile, OpensTheIssuedCardAndSignsWithItsKey) {
    InitializeLibrary();
    auto made = sim::acos::MakeBlankCard();
    sim::acos::IssueKlvd(*made);
    AcosReader c(std::move(made));
    EXPECT_FALSE(DetectACOSzrProfile(*c.os));
    ASSERT_TRUE(DetectACOSklvdProfile(*c.os));
    ACOSklvdProfile token(*c.os);
    token.VerifyUserPin(Blob(sim::acos::kUserPin));
    ASSERT_EQ(token.GetTokenKeyCount(), 1U);
    IKey& key = token.GetTokenKey(0);
    EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
    const std::optional<size_t> certificate = token.FindCertificate(key.GetBlobParam(KeyParam::Identifier));
    ASSERT_TRUE(certificate);
    test::ExpectSignsAndDecrypts(key, test::OpenSslKey::FromCertificate(token.ReadCertificate(*certificate)));
}

TEST(ACOSzrProfile, IsTheTokenThatTheFullTablesMakeOfEachCardWithItsApplication) {
    const auto tokenOf = [](AcosReader& reader) -> std::string {
        RegisterCardTables("full");
        std::unique_ptr<ISCardOS> os = std::move(reader.os);
        const std::unique_ptr<IToken> token = TokenFactoryReg::CreateToken(os);
        return token ? typeid(*token).name() : "none";
    };
    {
        CorporateCard corporate;
        corporate.token.reset();
        EXPECT_EQ(tokenOf(corporate.c), typeid(ACOSzrProfile).name());
    }
    {
        auto made = sim::acos::MakeBlankCard();
        sim::acos::IssueKlvd(*made);
        AcosReader klvd(std::move(made));
        EXPECT_EQ(tokenOf(klvd), typeid(ACOSklvdProfile).name());
    }
    {
        AcosReader blank;
        EXPECT_EQ(tokenOf(blank), "none");
    }
    RegisterCardTables("default");
}

}  // namespace
}  // namespace tul
