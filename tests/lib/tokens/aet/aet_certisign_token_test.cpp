// The AET layout with StarCOS key records on a Java card, as its issuer leaves it, opened anew after each change.

#include "lib/tokens/aet/aet_certisign_token.h"

#include "lib/cards/status_words.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "sim/core/fault.h"
#include "sim/java/aet_records_applet.h"
#include "tests/lib/tokens/aet/shared_files.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::OpenSslKey;

constexpr auto kUserPin = "123456";

AttributeList Named(const std::string& label) {
    return test::Named(label, label);
}

class JavaAETRecords : public test::IssuedAetCard<AETcertisignToken> {
protected:
    JavaAETRecords() : IssuedAetCard("java-aet-records", kUserPin) {}
};

TEST_F(JavaAETRecords, OpensTheIssuedCard) {
    EXPECT_EQ(token->GetProfileName(), "Java Card AET records");
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    EXPECT_EQ(token->GetFreePublicMemory(), 4096 - static_cast<int32_t>(token->GetCertificate(0).value.size()));
    EXPECT_EQ(token->GetFreePrivateMemory(), 2048);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    PKCS15TokenKey& demo = Key("Demo key");
    EXPECT_EQ(demo.GetCertificate(), token->GetCertificate(0).value);
    rig.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(demo, OpenSslKey::FromCertificate(demo.GetCertificate()));
    // It signs with the key's authentication template.
    EXPECT_EQ(rig.card.CountCommands("002241a4068401"), 1u);
    EXPECT_EQ(rig.card.CountCommands("002241b6"), 0u);
    test::ExpectSignsAndDecrypts(demo, test::PublicHalfOf(demo));
}

TEST_F(JavaAETRecords, KeepsWhatIsWrittenAndSignsWithEachKeyAsItself) {
    const OpenSslKey imported = test::SmallKey(1);
    token->ImportRSAKeyPairCRT(Named("imported"), Named("imported"), imported.Number("rsa-factor1"),
                               imported.Number("rsa-factor2"), imported.Number("d"), imported.Number("e"));
    token->GenerateKeyPair(Named("generated"), Named("generated"), 1024);
    const Blob certificate = imported.Certificate("imported");
    token->WriteCertificate(certificate, Blob("imported"), {});
    token->WriteData(Blob("open"), Blob("app"), Blob("for all"), false);
    token->WriteData(Blob("closed"), {}, Blob(300, 0x5A), true);
    token->DeletePuKey(Blob("Demo key"));
    rig.card.ForgetCommands();
    token->DeleteKeyPair(Blob("generated"));
    EXPECT_EQ(rig.card.CountCommands("8039"), 0u);  // the card keeps the key
    token->GenerateKeyPair(Named("again"), Named("again"), 1024);

    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);  // of the key generated last
    EXPECT_EQ(Key("imported").GetCertificate(), certificate);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->keyReference, Blob({0x00, 0x85}));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x86}));  // the number that the deletion freed
    EXPECT_EQ(token->ReadDataObjectValue(*token->GetPKCS15DataObj(1)), Blob(300, 0x5A));

    test::ExpectSignsAndDecrypts(Key("imported"), imported);
    test::ExpectSignsAndDecrypts(Key("again"), test::PublicHalfOf(Key("again")));
    test::ExpectSignsAndDecrypts(Key("Demo key"), OpenSslKey::FromCertificate(Key("Demo key").GetCertificate()));
}

TEST_F(JavaAETRecords, ImportsAKeyWhosePrimesAreNoWholeNumberOfBlocks) {
    // The head gives the fields of dP and dQ as their lengths plus 16, cut down to 16: 0x50 for the 72 bytes of a
    // 1152-bit key's. The card's entries are for keys of that size.
    rig.card.Restore(sim::java::IssueJavaAetRecordsForKeysOf(1152 / 8)->Snapshot());
    Reopen();
    const OpenSslKey key = OpenSslKey::Rsa(1152);
    ASSERT_EQ(key.Number("rsa-factor1").size(), 72u);
    token->ImportRSAKeyPairCRT(Named("odd"), Named("odd"), key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                               key.Number("d"), key.Number("e"));
    Reopen();
    test::ExpectSignsAndDecrypts(Key("odd"), key);
}

TEST_F(JavaAETRecords, GivesTheFirstCertificateAtOffsetZeroAOneByteIndex) {
    token->DeleteAll();
    token->WriteCertificate(test::SmallKey(0).Certificate("first"), {}, {});
    token->WriteCertificate(test::SmallKey(1).Certificate("second"), {}, {});
    Reopen();
    EXPECT_EQ(token->GetPKCS15CertObj(0)->path().index, Blob({0x00}));
    EXPECT_EQ(token->GetPKCS15CertObj(1)->path().index.size(), 2u);
    EXPECT_EQ(token->GetCertificateCount(), 2u);
    EXPECT_EQ(test::FreeAreas(*token).substr(0, 5), "4300:");
}

TEST_F(JavaAETRecords, ErasesTheObjectsAndFreesBothFilesButKeepsTheKeys) {
    test::AddIssuersSkdf(test::Installed<sim::java::AetRecordsApplet>(rig.card).Files(),
                         sim::java::AetRecordsApplet::kUserPin);
    ASSERT_EQ(Reopen().GetPKCS15SecretKeyObjCount(), 1u);
    token->WriteData(Blob("closed"), {}, Blob(100, 0x01), true);
    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15PuKeyObjCount() + token->GetPKCS15DataObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    EXPECT_EQ(test::FreeAreas(*token), "4300:0+4096 4301:0+2048 ");
    // The demo key's number is free again, and its record is written over.
    token->GenerateKeyPair(Named("new"), Named("new"), 1024);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->keyReference, Blob({0x00, 0x84}));
    test::ExpectSignsAndDecrypts(Key("new"), test::PublicHalfOf(Key("new")));
}

TEST_F(JavaAETRecords, CountsABlockedPinAsNoTriesLeft) {
    for (int i = 0; i < 3; ++i) EXPECT_THROW(token->VerifyUserPin(Blob("654321")), Exception);
    EXPECT_EQ(token->GetUserPinRetries(), 0);
    EXPECT_EQ(token->GetSOPinRetries(), 3);
}

TEST_F(JavaAETRecords, RefusesDataByPathAndNamesTheOperationThatFindsNoObject) {
    token->WriteData(Blob("open"), {}, Blob("1"), false);
    const Blob path = token->GetPKCS15DataObj(0)->valuePath();
    const std::pair<std::function<void()>, const char*> refusals[] = {
        {[&] { token->DeleteData(path); }, "not supported function, AETcertisignToken::DeleteData, 0"},
        {[&] { token->UpdateData(path, Blob("2"), nullptr, true); },
         "not supported function, AETcertisignToken::DeleteData, 0"},
        {[&] { token->UpdateCertificate(Blob("1"), Blob("none"), nullptr); },
         "Cert iD not found, PKCS15JCOPToken::UpdateCertificate, 0"},
        {[&] { token->DeleteCertificate(Blob("none")); }, "Cert iD not found, PKCS15JCOPToken::DeleteCertificate, 0"},
        {[&] { token->DeletePrKey(Blob("none")); }, "Key iD not found, PKCS15JCOPToken::DeletePrKey, 0"},
        {[&] { token->DeletePuKey(Blob("none")); }, "Key iD not found, PKCS15JCOPToken::DeletePrKey, 0"},
    };
    for (const auto& [refused, error] : refusals) EXPECT_EQ(test::CardErrorOf(refused), error);
}

TEST_F(JavaAETRecords, ChangesAndDeletesACertificateWhosePathNamesTheSharedFileFromTheMF) {
    const Blob cdfPath = token->GetCDFPath();
    sim::File* cdf = test::Installed<sim::java::AetRecordsApplet>(rig.card).Files().Find(
        {blob2short(cdfPath.slice(cdfPath.size() - 2))});
    ASSERT_NE(cdf, nullptr) << blob2hex(cdfPath);
    test::ChangeAndDeleteACertificateNamedFromTheMF(
        *token, [&]() -> PKCS15Token& { return Reopen(); }, *cdf);
}

TEST_F(JavaAETRecords, SharedFilesFollowAnIntervalModel) {
    test::ExerciseSharedFiles(*token, [&]() -> PKCS15Token& { return Reopen(); }, {4096, 2048});
}

TEST_F(JavaAETRecords, LosesNothingWhenACommandFails) {
    test::FailEachCommandOfAChange(*token, [&]() -> PKCS15Token& { return Reopen(); }, rig.card, {4096, 2048});
}

TEST_F(JavaAETRecords, LosesNoListedValueWhenPulled) {
    test::PullAtEachCommandOfAChange(
        *token, [&]() -> PKCS15Token& { return Reopen(); }, rig);
}

TEST_F(JavaAETRecords, RefusesATablePastOneCommandAndLosesNothing) {
    test::FragmentSharedFiles(*token, [&]() -> PKCS15Token& { return Reopen(); });
}

TEST_F(JavaAETRecords, FreesTheNumberOfADeletedOrRefusedKey) {
    const OpenSslKey key = test::SmallKey(1);
    rig.card.ForgetCommands();
    test::ImportNamed(*token, key, "first");
    // The private key's body goes in pieces of 123 bytes: C2, their length, the key number (85, the first free) and the
    // offset, and them.
    std::vector<std::string> pieces;
    for (const std::string& command : rig.card.Commands()) {
        if (command.starts_with("80f40100")) pieces.push_back(command.substr(8, 12));
    }
    ASSERT_GE(pieces.size(), 2u);
    for (size_t piece = 0; piece + 1 < pieces.size(); ++piece) {
        const std::string offset = blob2hex(short2blob(static_cast<uint16_t>(123 * piece)));
        EXPECT_EQ(pieces[piece], "80c27e85" + offset) << piece;
    }
    token->DeleteKeyPair(Blob("first"));
    rig.card.InjectOn("80f4", sim::fault::Status(sw::MemoryFailure));
    EXPECT_EQ(test::CardErrorOf([&] { test::ImportNamed(*token, key, "refused"); }),
              "CreatePrivateKeyBody, PKCS15StarCOS20Token::CreatePrivateKeyBody, 6581");
    rig.card.ClearFaults();
    test::ImportNamed(Reopen(), key, "second");
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObj(1)->keyReference, Blob({0x00, 0x85}));
    test::ExpectSignsAndDecrypts(Key("second"), key);
}

// The card is issued with a record for each number, of the size that a 1024-bit key fills, and the walk over EF 4601
// steps by each record's own one-byte lengths: a record of another size, written in place, would run over the next
// one or leave the walk in the middle of the old one, and the keys past it would be lost.
TEST_F(JavaAETRecords, RefusesAKeyWhoseRecordTheIssuedListCannotHold) {
    const OpenSslKey kept = test::SmallKey(2);
    test::ImportNamed(*token, test::SmallKey(1), "freed");
    test::ImportNamed(*token, kept, "kept");
    token->DeleteKeyPair(Blob("freed"));  // the next key takes 85, whose record lies before that of "kept"
    const sim::Bytes filled = rig.card.Snapshot();

    for (const unsigned bits : {2048U, 1536U, 512U}) {
        const OpenSslKey key = OpenSslKey::Rsa(bits);
        for (const bool generate : {true, false}) {
            SCOPED_TRACE((generate ? "generating " : "importing ") + std::to_string(bits) + " bits");
            rig.card.Restore(filled);
            Reopen();
            rig.card.ForgetCommands();
            EXPECT_EQ(test::CardErrorOf([&] {
                          if (generate)
                              test::GenerateNamed(*token, "new", bits);
                          else
                              test::ImportNamed(*token, key, "new");
                      }),
                      "Import key pair failed: bad key size, PKCS15JCOPToken::ImportRSAKeyPair, 0");
            // Where the lengths wrap nothing goes to the card; else EF 4601 is read, and nothing is written.
            if (bits == 2048) {
                EXPECT_EQ(rig.card.CountCommands(), 0u);
            }
            for (const char* write : {"00d6", "0046", "80f4"}) EXPECT_EQ(rig.card.CountCommands(write), 0u) << write;

            // The card still finds every record, and the next 1024-bit key takes the freed number.
            EXPECT_EQ(test::ErrorOf([&] { test::GenerateNamed(Reopen(), "next", 1024); }), "no error");
            Reopen();
            EXPECT_EQ(test::ErrorOf([&] {
                          EXPECT_EQ(test::PublicHalfOf(Key("kept")).PublicKeyInfo(), kept.PublicKeyInfo());
                          test::ExpectSignsAndDecrypts(Key("kept"), kept);
                          test::ExpectSignsAndDecrypts(Key("Demo key"), test::PublicHalfOf(Key("Demo key")));
                      }),
                      "no error");
            ASSERT_NE(token->FindTokenKey(Blob("next")), nullptr);
            EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x85}));
            test::ExpectSignsAndDecrypts(Key("next"), test::PublicHalfOf(Key("next")));
        }
    }

    // A refused generation leaves its number the record that it began, which the next key of that size takes.
    rig.card.Restore(filled);
    Reopen();
    rig.card.InjectOn("0046", sim::fault::Status(sw::MemoryFailure));
    EXPECT_EQ(test::CardErrorOf([&] { test::GenerateNamed(*token, "refused", 1024); }),
              "Generate key pair failed, AETcertisignToken::GenerateKeyPair, 6581");
    rig.card.ClearFaults();
    test::GenerateNamed(Reopen(), "again", 1024);
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x85}));
    test::ExpectSignsAndDecrypts(Key("again"), test::PublicHalfOf(Key("again")));
    test::ExpectSignsAndDecrypts(Key("kept"), kept);
}

}  // namespace
}  // namespace tul
