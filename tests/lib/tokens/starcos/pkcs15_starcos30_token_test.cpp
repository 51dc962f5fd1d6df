// The PKCS#15 application on STARCOS 3.0, on a simulated card that our installer has personalised.

#include "lib/tokens/starcos/pkcs15_starcos30_token.h"

#include <functional>

#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/tokens/zr/starcos/starcos30_token.h"
#include "sim/core/pkcs15.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::Named;
using test::OpenSslKey;
using test::StarcosRig;

constexpr auto kUserPin = "123456";
constexpr auto kSoPin = "12345678";
constexpr auto kKeyAid = "D27600002504";
constexpr auto kPkcs15Aid = "A000000063504B43532D3135";

class StarCOS30PKCS15 : public testing::Test {
protected:
    StarCOS30PKCS15() {
        rig.Reconnect<StarCOS30>()->Install_PKCS15(hex2blob("0102030405060708"), Blob("87654321"), Blob(kSoPin),
                                                   Blob(kUserPin), "", 5);
        Reopen();
    }

    /// The token that the library's tables find on the card after a reset, with the user logged in.
    PKCS15StarCOS30Token& Reopen() {
        token.reset();
        rig.card.Reset();
        rig.system = test::ListReaders();
        token = test::Downcast<PKCS15StarCOS30Token>(
            rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken());
        token->VerifyUserPin(Blob(kUserPin));
        return *token;
    }

    void Import(const OpenSslKey& key, std::string_view iD) {
        token->ImportRSAKeyPairCRT(Named(iD, iD), Named(iD, iD), key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                                   key.Number("d"), key.Number("e"));
    }

    std::vector<Blob> KeyDFRecords(uint16_t fileId) { return test::RecordsOf(token->GetCardOS(), kKeyAid, fileId); }

    /// Selects the DF of an EF at a path of the application, an id of it or a DF of it and an id in that, and gives
    /// the EF's id.
    Blob SelectParentOf(const Blob& path) {
        ISCardOS& os = token->GetCardOS();
        os.SelectApp(hex2blob(kPkcs15Aid));
        if (path.size() == 4) os.SelectFile(SelectType::DF, path.slice(0, 2));
        return path.slice(path.size() - 2, 2);
    }
    bool IsOnCard(const Blob& path) {
        const Blob file = SelectParentOf(path);
        return token->GetCardOS().GetCardAccess().SendAPDU(hex2blob("00A4020C02") + file) == 0x9000;
    }
    /// As another program writes an object into a directory of the application.
    void AppendToDirectory(uint16_t directory, const Blob& object) {
        ISCardOS& os = token->GetCardOS();
        os.SelectApp(hex2blob(kPkcs15Aid));
        os.SelectFile(SelectType::EF, short2blob(directory));
        ASSERT_EQ(os.GetCardAccess().SendAPDU(hex2blob("00E20000"), object), 0x9000);
    }

    /// As another program's personalisation lists a secret key at the path, in the first record of an SKDF that it
    /// gave room (test::ListStarcos3SecretKey).
    void ListSecretKey(const Blob& path) {
        ISCardOS& os = token->GetCardOS();
        Blob object(sim::pkcs15::SecretKeyObject({.label = "secret",
                                                  .authId = sim::Hex("01"),
                                                  .id = sim::Ascii("secret"),
                                                  .keyReference = {0x10},
                                                  .bits = 128,
                                                  .path = sim::Bytes(path.begin(), path.end())}));
        object.resize(starcos30::kDirectoryFiles[3].recordSize, 0x00);
        os.SelectApp(hex2blob(kPkcs15Aid));
        os.SelectFile(SelectType::EF, hex2blob("5104"));
        ASSERT_EQ(os.GetCardAccess().SendAPDU(hex2blob("00DC0104"), object), 0x9000);
        Reopen();
        ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    }

    StarcosRig rig{"starcos3-blank"};
    std::unique_ptr<PKCS15StarCOS30Token> token;
};

TEST_F(StarCOS30PKCS15, OpensWithTheInstallersPinsAndNames) {
    EXPECT_EQ(token->GetProfileName(), "STARCOS 3.0 PKCS15 profile");
    EXPECT_EQ(token->GetTokenInfo()->serialNumber, hex2blob("0102030405060708"));
    EXPECT_EQ(dynamic_cast<SCardPIN&>(token->GetUserPin()).GetReference(), 0x85);
    EXPECT_EQ(dynamic_cast<SCardPIN&>(token->GetSOPin()).GetReference(), 0x86);
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{6, 8}));
    EXPECT_THROW(token->VerifySOPin(Blob("87654321")), Exception);
    token->VerifySOPin(Blob(kSoPin));
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->NewKey(KeyKind::PrivateEC), nullptr);
}

TEST_F(StarCOS30PKCS15, KeepsKeysCertificatesAndDataThatSignAsThemselvesAfterReopening) {
    const OpenSslKey imported = OpenSslKey::Rsa(2048);
    token->GenerateKeyPair(Named("generated", "g"), Named("its public half"), 1024);
    Import(imported, "i");
    const Blob certificate = imported.Certificate("imported");
    token->WriteCertificate(certificate, Blob("i"), {});
    token->WriteData(Blob("open"), Blob("application"), Blob("for all"), false);
    token->WriteData(Blob("closed"), {}, Blob(600, 0x77), true);

    // One number for both files of a pair, and a record of EF_KEYD that names them.
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->valuePath(), hex2blob("56780F01"));
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->valuePath(), hex2blob("56780E01"));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->keyReference, Blob{0x02});
    EXPECT_EQ(token->GetPKCS15CertObj(0)->valuePath(), hex2blob("43040101"));
    EXPECT_EQ(token->GetPKCS15DataObj(0)->valuePath(), hex2blob("44444402"));
    EXPECT_EQ(token->GetPKCS15DataObj(1)->valuePath(), hex2blob("44444405"));
    const std::vector<Blob> descriptions = KeyDFRecords(starcos30::kKeyDescriptionFile);
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(blob2hex(descriptions[0].slice(0, 21)), "940601000f010e01d00881820080840092008a0103");
    EXPECT_EQ(blob2hex(descriptions[1].slice(0, 21)), "940602000f020e02d00881820100840092008a0105");

    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->label, Blob("its public half"));
    EXPECT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->FindTokenKey(Blob("i"))->GetCertificate(), certificate);
    EXPECT_EQ(token->ReadEF(token->GetPKCS15DataObj(0)->valuePath()), Blob("for all"));
    EXPECT_EQ(token->ReadEF(token->GetPKCS15DataObj(1)->valuePath()), Blob(600, 0x77));

    const PKCS15TokenKey& generated = *token->FindTokenKey(Blob("g"));
    EXPECT_EQ(generated.GetKeySize(), 1024);
    EXPECT_EQ(token->FindTokenKey(Blob("i"))->GetKeySize(), 2048);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("i")), imported);
    EXPECT_EQ(test::PublicHalfOf(*token->FindTokenKey(Blob("i"))).PublicKeyInfo(), imported.PublicKeyInfo());
}

TEST_F(StarCOS30PKCS15, GeneratesThroughANewKeyUnderAUuid) {
    const auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::KeySize, 1024);
    key->SetParam(KeyParam::Pin, Blob(kUserPin));
    key->Generate(nullptr);
    // A new key names no usage, and is made for both.
    EXPECT_EQ(key->GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    const auto object = token->GetPKCS15PrKeyObj(0);
    EXPECT_EQ(object->label, object->iD);
    EXPECT_EQ(object->iD.size(), 36u);
    EXPECT_EQ(blob2hex(object->usage), "0264");

    Reopen();
    const PKCS15TokenKey& generated = *token->FindTokenKey(object->iD);
    EXPECT_EQ(generated.GetKeySize(), 1024);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
}

TEST_F(StarCOS30PKCS15, GivesANewPairANumberThatNeitherHalfOfAnotherUses) {
    const OpenSslKey first = OpenSslKey::Rsa(1024), second = OpenSslKey::Rsa(1024);
    Import(first, "1");
    Import(second, "2");
    // Half of pair 1 goes either way; the new pair must not take the number of the half that stays.
    token->DeletePuKey(Blob("1"));
    token->DeletePrKey(Blob("2"));
    EXPECT_EQ(KeyDFRecords(starcos30::kKeyDescriptionFile)[1].slice(4, 4), hex2blob("ffffffff"));
    EXPECT_EQ(KeyDFRecords(starcos30::kKeyDescriptionFile)[0].slice(4, 4), hex2blob("0f010e01"));
    token->GenerateKeyPairBySize(1024);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->valuePath(), hex2blob("56780F03"));

    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("1")), first);
    const PKCS15TokenKey& generated = dynamic_cast<PKCS15TokenKey&>(token->GetTokenKey(1));
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 2u);

    // The record of a deleted pair is taken again.
    token->DeleteKeyPair(Blob("1"));
    Import(second, "2");
    EXPECT_EQ(KeyDFRecords(starcos30::kKeyDescriptionFile)[0].slice(2, 6), hex2blob("01000f010e01"));
}

TEST_F(StarCOS30PKCS15, DeletesAKeyThatAnotherProgramKeepsOutsideThePairsOfTheKeyDF) {
    const OpenSslKey ours = OpenSslKey::Rsa(1024);
    Import(ours, "1");
    const Blob ourRecord = KeyDFRecords(starcos30::kKeyDescriptionFile)[0];
    // The token is opened anew between the steps, and its card OS with it.
    const auto os = [&]() -> ISCardOS& { return token->GetCardOS(); };
    const auto select = [&](const Blob& path) { return SelectParentOf(path); };
    const auto isOnCard = [&](const Blob& path) { return IsOnCard(path); };
    // EF_KEYD's record of another program's pair, which names its private-key and its public-key file.
    const auto describe = [&](uint16_t privateFile, uint16_t publicFile) {
        os().SelectApp(hex2blob(kKeyAid));
        const uint8_t number = starcos30::DescribeKey(os().GetCardAccess(), {.number = 0x07, .modulusBytes = 128}, {});
        Blob record = KeyDFRecords(starcos30::kKeyDescriptionFile).at(number - 1);
        const Blob files = short2blob(privateFile) + short2blob(publicFile);
        std::copy(files.begin(), files.end(), record.begin() + 4);
        os().SelectApp(hex2blob(kKeyAid));
        os().SelectFile(SelectType::EF, short2blob(starcos30::kKeyDescriptionFile));
        ASSERT_EQ(os().GetCardAccess().SendAPDU(Blob{0x00, 0xDC, number, 0x04}, record), 0x9000);
    };
    // Another program's key object in the PrKDF or the PuKDF, listed by its path alone, and its file.
    const auto list = [&](std::string_view iD, const Blob& path, bool isPublic) {
        PKCS15PrivateKeyObject other = *(isPublic ? token->GetPKCS15PuKeyObj(0) : token->GetPKCS15PrKeyObj(0));
        other.iD = Blob(iD);
        other.keyReference = {static_cast<uint8_t>(path.empty() ? 0x07 : path.back())};
        other.path().efidOrPath = path;
        if (!path.empty()) os().CreateEF(select(path), 16, false);
        AppendToDirectory(isPublic ? 0x5103 : 0x5102, other.Export());
    };
    const struct {
        const char* iD;
        Blob path;
        bool isPublic;
        /// The files that EF_KEYD names for the key, if it does.
        std::optional<std::pair<uint16_t, uint16_t>> described;
    } rows[] = {
        // Its EF goes, and the EF_KEYD record that names it.
        {"described", hex2blob("0F07"), false, {{0x0F07, 0x0E07}}},
        // The file id of our pair's private key: the record stays ours.
        {"our file id", hex2blob("0F01"), false, {}},
        // A record names a key file as either of the pair's.
        {"named as the pair's public-key file", hex2blob("0E07"), false, {{0x0F07, 0x0E07}}},
        // EF_KEYD names the file by its id, the last of a path of two.
        {"in a DF of the application", hex2blob("43040F07"), false, {{0x0F07, 0x0E07}}},
        {"in the key DF, outside its pairs", hex2blob("56781207"), false, {{0x1207, 0x1307}}},
        // A public key goes as a private key does.
        {"public", hex2blob("0E07"), true, {{0x0F07, 0x0E07}}},
        {"public, in a DF", hex2blob("43040E07"), true, {}},
        // Its object holds it: there is no file.
        {"public, without a file", {}, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.iD);
        if (row.described) describe(row.described->first, row.described->second);
        list(row.iD, row.path, row.isPublic);
        Reopen();
        if (row.isPublic) {
            token->DeletePuKey(Blob(row.iD));
        } else {
            token->DeletePrKey(Blob(row.iD));
        }
        const std::vector<Blob> records = KeyDFRecords(starcos30::kKeyDescriptionFile);
        EXPECT_EQ(records[0], ourRecord);
        if (row.described) {
            EXPECT_EQ(records.at(1).slice(4, 4), hex2blob("ffffffff"));
        }
        if (!row.path.empty()) {
            EXPECT_FALSE(isOnCard(row.path));
        }
        Reopen();
        EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 1u);
        EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);
        test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("1")), ours);
    }

    // The public half of a private key that stays listed stays on the card, with its record: the card uses a key only
    // while both are there. The private key's deletion takes them. The half is the record's, whatever its iD.
    const auto keyRecordFiles = [&] { return KeyDFRecords(starcos30::kKeyDescriptionFile).at(1).slice(4, 4); };
    const sim::Bytes unpaired = rig.card.Snapshot();
    for (const char* publicId : {"pair", "another iD"}) {
        SCOPED_TRACE(publicId);
        rig.card.Restore(unpaired);
        Reopen();
        describe(0x0F07, 0x0E07);
        list("pair", hex2blob("0F07"), false);
        list(publicId, hex2blob("0E07"), true);
        Reopen();
        token->DeletePuKey(Blob(publicId));
        EXPECT_TRUE(isOnCard(hex2blob("0E07")));
        EXPECT_EQ(keyRecordFiles(), hex2blob("0f070e07"));
        Reopen();
        EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);
        token->DeletePrKey(Blob("pair"));
        EXPECT_EQ(keyRecordFiles(), hex2blob("ffffffff"));
        EXPECT_FALSE(isOnCard(hex2blob("0F07")));
        EXPECT_FALSE(isOnCard(hex2blob("0E07")));
    }

    // The private key's deletion takes the public-key EF that its record names, but not while an object lists that
    // file: a key of another iD, a secret key, or a certificate. A key keeps the record too, for the last to go.
    const Blob privatePath = hex2blob("43040F07"), publicPath = hex2blob("43040E07");
    const sim::Bytes before = rig.card.Snapshot();
    const struct {
        const char* listed;
        std::function<void()> list;
        bool keepsRecord;
    } keepers[] = {
        {"nothing", [] {}, false},
        {"a public key of another iD", [&] { list("other", publicPath, true); }, true},
        {"a secret key",
         [&] {
             test::ListStarcos3SecretKey(rig.card);
             os().CreateEF(select(publicPath), 16, true);
             ListSecretKey(publicPath);
         },
         true},
        {"a certificate",
         [&] {
             AppendToDirectory(
                 0x5105,
                 Blob(sim::pkcs15::CertificateObject({.label = "certificate",
                                                      .id = sim::Ascii("certificate"),
                                                      .path = sim::Bytes(publicPath.begin(), publicPath.end())})));
         },
         false},
    };
    const auto listPrivate = [&](const std::function<void()>& keeper) {
        rig.card.Restore(before);
        Reopen();
        describe(0x0F07, 0x0E07);
        list("private", privatePath, false);
        keeper();
        if (!isOnCard(publicPath)) os().CreateEF(select(publicPath), 16, false);
        Reopen();
    };
    for (const auto& keeper : keepers) {
        SCOPED_TRACE(keeper.listed);
        listPrivate(keeper.list);
        token->DeletePrKey(Blob("private"));
        EXPECT_FALSE(isOnCard(privatePath));
        EXPECT_EQ(isOnCard(publicPath), std::string_view(keeper.listed) != "nothing");
        EXPECT_EQ(keyRecordFiles(), hex2blob(keeper.keepsRecord ? "0f070e07" : "ffffffff"));
    }

    // A card that fails as the deletion looks for the record or takes that public-key EF is told: the private key
    // stays listed with its record, and the deletion run again takes them and the EF.
    const struct {
        const char* command;
        std::function<void(sim::Fault)> inject;
    } failing[] = {
        // The first READ RECORD of record 2 is the PrKDF's.
        {"READ RECORD of EF_KEYD",
         [&](sim::Fault fault) { rig.card.InjectOn("00b2020400", test::AtSecond(fault), 2); }},
        {"DELETE FILE of the public-key EF", [&](sim::Fault fault) { rig.card.InjectOn("00e40200020e07", fault); }},
    };
    for (const auto& at : failing) {
        for (const test::Failure& failure : test::Failures()) {
            SCOPED_TRACE(std::string(at.command) + ", " + failure.name);
            listPrivate([] {});
            at.inject(failure.Fault());
            EXPECT_NE(ErrorOf([&] { token->DeletePrKey(Blob("private")); }), "no error");
            rig.card.ClearFaults();
            rig.reader.Reinsert();
            Reopen();
            EXPECT_EQ(keyRecordFiles(), hex2blob("0f070e07"));
            token->DeletePrKey(Blob("private"));
            EXPECT_FALSE(isOnCard(privatePath));
            EXPECT_FALSE(isOnCard(publicPath));
            EXPECT_EQ(keyRecordFiles(), hex2blob("ffffffff"));
            EXPECT_EQ(Reopen().GetPKCS15PrKeyObjCount(), 1u);
        }
    }
    rig.card.Restore(before);
    Reopen();

    // Nor does such a key stop the erasure.
    describe(0x0F07, 0x0E07);
    list("erased", hex2blob("0F07"), false);
    Reopen();
    token->DeleteAll();
    EXPECT_FALSE(isOnCard(hex2blob("0F07")));
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 0u);
}

// The card uses a pair only with both its files: its public-key EF stays while either half is listed, and goes with
// the last.
TEST_F(StarCOS30PKCS15, KeepsThePublicKeyFileOfAPairUntilNeitherHalfIsListed) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    const Blob publicFile = hex2blob("56780E01");
    const sim::Bytes before = rig.card.Snapshot();
    for (const bool publicFirst : {true, false}) {
        SCOPED_TRACE(publicFirst ? "public half first" : "private half first");
        rig.card.Restore(before);
        Reopen();
        Import(key, "1");
        const auto deleteHalf = [&](bool isPublic) {
            isPublic ? token->DeletePuKey(Blob("1")) : token->DeletePrKey(Blob("1"));
        };
        deleteHalf(publicFirst);
        EXPECT_TRUE(IsOnCard(publicFile));
        Reopen();
        deleteHalf(!publicFirst);
        EXPECT_FALSE(IsOnCard(publicFile));
    }
}

// The token keeps no secret keys, but another program's in the SKDF go with an erasure: the EF of each, in its DF.
TEST_F(StarCOS30PKCS15, ErasesTheSecretKeysThatAnotherProgramListedAndRefusesAPathWithoutADF) {
    // Our installer gives the SKDF no room; that program's personalisation gave it some, and its first record.
    test::ListStarcos3SecretKey(rig.card);
    const auto list = [&](const Blob& path) {
        token->GetCardOS().CreateEF(SelectParentOf(path), 16, true);
        ListSecretKey(path);
    };
    list(hex2blob("44440F10"));
    token->DeleteAll();
    EXPECT_FALSE(IsOnCard(hex2blob("44440F10")));
    Reopen();
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), 0u);

    list(hex2blob("0F10"));
    EXPECT_EQ(ErrorOf([&] { token->DeleteAll(); }), "Wrong path");
    EXPECT_TRUE(IsOnCard(hex2blob("0F10")));
}

// A path of more than two ids names the EF at its end, below the application or, from 3F00, below the MF: the erasure
// takes that EF of another program's key, and leaves the DFs on the way.
TEST_F(StarCOS30PKCS15, ErasesTheEFAtTheEndOfALongerKeyPath) {
    Import(OpenSslKey::Rsa(1024), "ours");
    const PKCS15PrivateKeyObject privateKey = *token->GetPKCS15PrKeyObj(0), publicKey = *token->GetPKCS15PuKeyObj(0);
    sim::FileSystem& files = test::NativeApplication(rig.card).Files();
    sim::File* application = files.FindByName(sim::Hex(kPkcs15Aid));
    ASSERT_NE(application, nullptr);
    const sim::Bytes applicationPath = files.PathOf(*application);
    // DF 4700 with DF 4701 in it, beside the application's own DFs and with the rules of its DF 4444.
    const auto directoryLike = [&](uint16_t id) {
        sim::File directory = *application->Child(0x4444);
        directory.id = id;
        directory.children.remove_if([](const sim::File& file) { return file.id != starcos30::kRuleFile; });
        return directory;
    };
    files.Add(files.Add(*application, directoryLike(0x4700)), directoryLike(0x4701));
    const sim::Bytes before = rig.card.Snapshot();

    const auto fromMaster = [&](std::initializer_list<uint16_t> ids) {
        Blob path = short2blob(sim::kMasterFile) + Blob(applicationPath.begin(), applicationPath.end());
        for (const uint16_t id : ids) path += short2blob(id);
        return path;
    };
    const struct {
        const char* name;
        Blob path;
        /// The ids of the EF's DF below the application.
        std::vector<uint16_t> directory;
    } paths[] = {
        {"6 bytes, in the application", hex2blob("470047010F30"), {0x4700, 0x4701}},
        {"6 bytes, from the MF", fromMaster({0x0F30}), {}},
        {"8 bytes, from the MF", fromMaster({0x4444, 0x0F30}), {0x4444}},
    };
    enum class Kind { Private, Public, Secret };
    for (const auto& row : paths) {
        for (const Kind kind : {Kind::Private, Kind::Public, Kind::Secret}) {
            SCOPED_TRACE(std::string(row.name) + (kind == Kind::Private  ? ", private"
                                                  : kind == Kind::Public ? ", public"
                                                                         : ", secret"));
            rig.card.Restore(before);
            Reopen();
            ISCardOS& os = token->GetCardOS();
            os.SelectApp(hex2blob(kPkcs15Aid));
            for (const uint16_t id : row.directory) os.SelectFile(SelectType::DF, short2blob(id));
            os.CreateEF(hex2blob("0F30"), 16, kind == Kind::Secret);
            sim::Bytes directoryPath = applicationPath;
            for (const uint16_t id : row.directory) {
                directoryPath.insert(directoryPath.end(), {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
            }
            if (kind == Kind::Secret) {
                test::ListStarcos3SecretKey(rig.card);
                ListSecretKey(row.path);
            } else {
                PKCS15PrivateKeyObject other = kind == Kind::Private ? privateKey : publicKey;
                other.iD = Blob("other");
                other.path().efidOrPath = row.path;
                AppendToDirectory(kind == Kind::Private ? 0x5102 : 0x5103, other.Export());
                Reopen();
            }

            token->DeleteAll();
            sim::File* left = test::NativeApplication(rig.card).Files().At(directoryPath);
            ASSERT_NE(left, nullptr);
            EXPECT_EQ(left->Child(0x0F30), nullptr);
            Reopen();
            EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15PuKeyObjCount(), 0u);
            EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), 0u);
        }
    }
}

TEST_F(StarCOS30PKCS15, ChangesAndDeletesCertificatesAndDataInTheirRecords) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    Import(key, "k");
    token->WriteCertificate(key.Certificate("first"), Blob("k"), Blob("mine"));
    token->WriteData(Blob("a"), {}, Blob("first value"), false);
    token->WriteData(Blob("b"), {}, Blob("second value"), false);
    const Blob firstPath = token->GetPKCS15DataObj(0)->valuePath();
    const Blob secondPath = token->GetPKCS15DataObj(1)->valuePath();

    // The third takes the record of the first, before the second.
    token->DeleteData(firstPath);
    token->WriteData(Blob("c"), {}, Blob("third"), false);
    EXPECT_EQ(token->GetPKCS15DataObj(0)->label, Blob("c"));
    AttributeList hidden = Named("hidden");
    hidden.SetBoolAttribute(CKA_PRIVATE, true);
    token->UpdateData(secondPath, Blob(300, 0x33), &hidden, true);
    const Blob renewed = key.Certificate("renewed");
    token->UpdateCertificate(renewed, Blob("k"), nullptr);
    EXPECT_EQ(token->GetCertificate(0).value, renewed);

    Reopen();
    ASSERT_EQ(token->GetPKCS15DataObjCount(), 2u);
    EXPECT_EQ(token->GetPKCS15DataObj(0)->label, Blob("c"));
    EXPECT_EQ(token->GetPKCS15DataObj(1)->label, Blob("hidden"));
    EXPECT_EQ(token->ReadEF(secondPath), Blob(300, 0x33));
    EXPECT_EQ(token->GetCertificate(0).value, renewed);
    EXPECT_EQ(token->GetPKCS15CertObj(0)->label, Blob("mine"));

    // A private value needs the PIN once the card is reset.
    token->ResetSecurityState();
    rig.card.Reset();
    EXPECT_EQ(token->ReadEF(secondPath), Blob());
    EXPECT_EQ(token->ReadEF(token->GetPKCS15DataObj(0)->valuePath()), Blob("third"));

    Reopen().DeleteCertificate(Blob("k"));
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    Reopen();
    EXPECT_EQ(token->GetPKCS15CertObjCount(), 0u);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("k")), key);
}

TEST_F(StarCOS30PKCS15, ShowsADirectoryReadInPartButWritesNothingIntoIt) {
    token->WriteData(Blob("a"), {}, Blob("first value"), false);
    token->WriteData(Blob("b"), {}, Blob("second value"), false);
    token->WriteData(Blob("c"), {}, Blob("third value"), false);
    const Blob thirdPath = token->GetPKCS15DataObj(2)->valuePath();
    // The third record of every directory fails; only the DODF has one. A card that fails is told at the opening.
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        rig.card.InjectOn("00b20304", fault, sim::Card::kForever);
        EXPECT_NE(ErrorOf<std::exception>([&] { Reopen(); }), "no error");
        rig.card.ClearFaults();
        rig.reader.Reinsert();
    }
    for (const StatusWord refusal : {sw::SecurityNotSatisfied, sw::WrongData}) {
        SCOPED_TRACE(refusal);
        // A record that the card refuses to give: the rest is shown, and nothing is written in its place.
        rig.card.InjectOn("00b20304", sim::fault::Status(refusal), sim::Card::kForever);
        Reopen();
        rig.card.ClearFaults();
        ASSERT_EQ(token->GetPKCS15DataObjCount(), 2u) << "what was read is shown";
        const std::vector<std::pair<const char*, std::function<void()>>> writes = {
            {"add", [&] { token->WriteData(Blob("d"), {}, Blob("fourth value"), false); }},
            {"delete", [&] { token->DeleteData(token->GetPKCS15DataObj(0)->valuePath()); }},
            {"delete all", [&] { token->DeleteAll(); }},
        };
        for (const auto& [what, write] : writes) {
            SCOPED_TRACE(what);
            EXPECT_NE(ErrorOf(write), "no error");
        }
        Reopen();
        ASSERT_EQ(token->GetPKCS15DataObjCount(), 3u);
        EXPECT_EQ(token->ReadEF(thirdPath), Blob("third value"));
    }
}

TEST_F(StarCOS30PKCS15, ChangesOnlyTheAttributesThatAnUpdateNames) {
    token->WriteData(Blob("note"), Blob("app"), Blob("value"), true);
    const Blob path = token->GetPKCS15DataObj(0)->valuePath();
    Import(OpenSslKey::Rsa(1024), "k");
    AttributeList usage;
    usage.SetBoolAttribute(CKA_SIGN, true);
    token->UpdateDataAttributes(path, usage);
    token->UpdatePrKeyInfo(Blob("k"), usage);

    Reopen();
    EXPECT_EQ(token->GetPKCS15DataObj(0)->label, Blob("note"));
    EXPECT_EQ(token->GetPKCS15DataObj(0)->applicationName, Blob("app"));
    EXPECT_TRUE(token->GetPKCS15DataObj(0)->IsPrivate());
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->label, Blob("k"));

    // Named as public, the value can be read without the PIN.
    AttributeList open;
    open.SetBoolAttribute(CKA_PRIVATE, false);
    token->UpdateDataAttributes(path, open);
    token->ResetSecurityState();
    EXPECT_EQ(token->ReadEF(path), Blob("value"));
    EXPECT_FALSE(Reopen().GetPKCS15DataObj(0)->IsPrivate());
}

TEST_F(StarCOS30PKCS15, DeletesEverythingButItsPins) {
    Import(OpenSslKey::Rsa(1024), "k");
    token->GenerateKeyPairBySize(1024);
    token->WriteCertificate(Blob("certificate"), Blob("k"), {});
    token->WriteData(Blob("d"), {}, Blob("value"), true);
    token->DeleteAll();
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);

    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15PuKeyObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15CertObjCount() + token->GetPKCS15DataObjCount(), 0u);
    EXPECT_TRUE(KeyDFRecords(starcos30::kKeyDescriptionFile).empty());
    const OpenSslKey again = OpenSslKey::Rsa(1024);
    Import(again, "again");
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->valuePath(), hex2blob("56780F01"));
    Reopen();
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("again")), again);
}

TEST_F(StarCOS30PKCS15, ForgetsEachEntryOfADeletionAsItsRecordIsCleared) {
    const sim::Bytes empty = rig.card.Snapshot();
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        rig.card.Restore(empty);
        Reopen();
        const OpenSslKey key = OpenSslKey::Rsa(1024);
        Import(key, "k");
        token->WriteCertificate(key.Certificate("first"), Blob("k"), {});
        token->WriteCertificate(OpenSslKey::Rsa(1024).Certificate("second"), {}, {});
        for (const char* label : {"a", "b", "c"}) token->WriteData(Blob(label), {}, Blob("value"), false);
        token->GetCertificateCount();  // The list is read now, and follows the deletion.
        // The second record that the deletion clears fails: the first has gone from the card.
        size_t updates = 0;
        rig.card.InjectOn(
            "00dc", [&, fault = fault](const auto& execute) { return ++updates == 2 ? fault(execute) : execute(); }, 2);
        EXPECT_NE(ErrorOf([&] { token->DeleteAll(); }), "no error");
        rig.card.ClearFaults();
        rig.reader.Reinsert();
        const size_t certificates = token->GetPKCS15CertObjCount(), shown = token->GetCertificateCount();
        const size_t data = token->GetPKCS15DataObjCount();
        Reopen();
        EXPECT_EQ(certificates, token->GetPKCS15CertObjCount());
        EXPECT_EQ(shown, token->GetCertificateCount());
        EXPECT_EQ(data, token->GetPKCS15DataObjCount());
    }
}

TEST_F(StarCOS30PKCS15, RefusesAPairPastTheTenKeyDescriptionsOfTheErasureAndLeavesNoFileOfIt) {
    token->DeleteAll();
    for (int i = 0; i < 10; ++i) token->GenerateKeyPairBySize(1024);
    EXPECT_EQ(test::CardErrorOf([&] { token->GenerateKeyPairBySize(1024); }).substr(0, 11), "Create KEYD");
    Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 10u);
    EXPECT_EQ(KeyDFRecords(starcos30::kKeyDescriptionFile).size(), 10u);
    // The files of the refused pair are gone again: a public and a private one for each of the ten.
    const sim::File* keys = test::NativeApplication(rig.card).Files().FindByName(sim::Hex(kKeyAid));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(std::ranges::count_if(keys->children, [](const sim::File& file) { return file.id >> 9 == 0x07; }), 20);
}

TEST_F(StarCOS30PKCS15, FindsTheKeyDescriptionsByTheirIdAndMakesThemAnewOnErasure) {
    rig.card.ForgetCommands();
    Import(OpenSslKey::Rsa(1024), "k");
    EXPECT_GE(rig.card.CountCommands("00a4020c020013"), 1U);
    rig.card.ForgetCommands();
    token->DeleteAll();
    EXPECT_EQ(rig.card.CountCommands("00e40200020013"), 1U);
}

TEST_F(StarCOS30PKCS15, EndsTheErasureAtAValueWhosePathNamesNoDF) {
    // Data objects are erased after certificates, so that each row meets its own object first.
    const struct {
        bool certificate;
        uint16_t directory;
    } cases[] = {{false, 0x5106}, {true, 0x5105}};
    for (const auto& row : cases) {
        if (row.certificate) {
            token->WriteCertificate(OpenSslKey::Rsa(1024).Certificate("first"), Blob("k"), {});
        } else {
            token->WriteData(Blob("first"), {}, Blob("value"), false);
        }
        // Another program's object, whose file has no DF.
        ISCardOS& os = token->GetCardOS();
        os.SelectApp(hex2blob(kPkcs15Aid));
        os.SelectFile(SelectType::EF, short2blob(row.directory));
        const Blob forged = test::ValueObjectAt(row.certificate, hex2blob("4302"));
        ASSERT_EQ(os.GetCardAccess().SendAPDU(hex2blob("00E20000"), forged), 0x9000);
        Reopen();

        EXPECT_EQ(test::CardErrorOf([&] { token->DeleteAll(); }), "Wrong path, PKCS15StarCOS30Token::DeleteAll, 0");
        // What was erased before has gone with its entry; the other stays listed.
        Reopen();
        const size_t count = row.certificate ? token->GetPKCS15CertObjCount() : token->GetPKCS15DataObjCount();
        ASSERT_EQ(count, 1u) << row.directory;
        const auto left =
            row.certificate ? token->GetPKCS15CertObj(0)->valuePath() : token->GetPKCS15DataObj(0)->valuePath();
        EXPECT_EQ(left, hex2blob("4302"));
    }
}

TEST_F(StarCOS30PKCS15, PutsADataObjectAfterTheFileOfTheLastOneInItsDF) {
    // Another program's objects in the certificates' DF, the second with the last file id.
    const struct {
        const char* last;
        const char* next;
    } cases[] = {{"43040199", "4304019C"}, {"4304FFFE", "43040005"}};
    for (const auto& row : cases) {
        ISCardOS& os = token->GetCardOS();
        os.SelectApp(hex2blob("A000000063504B43532D3135"));
        os.SelectFile(SelectType::EF, short2blob(0x5106));
        ASSERT_EQ(os.GetCardAccess().SendAPDU(hex2blob("00E20000"), test::ValueObjectAt(false, hex2blob(row.last))),
                  0x9000);
        Reopen();
        // The first free record is the next one.
        token->WriteData(Blob("next"), {}, Blob("value"), false);
        const size_t count = token->GetPKCS15DataObjCount();
        EXPECT_EQ(token->GetPKCS15DataObj(count - 1)->valuePath(), hex2blob(row.next)) << row.last;
        EXPECT_EQ(Reopen().ReadEF(hex2blob(row.next)), Blob("value"));
    }
}

TEST_F(StarCOS30PKCS15, NamesACertificateWithoutIdOrLabelByANewUuidAndKeepsItsSerialNumber) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    token->WriteCertificate(Blob("no certificate"), {}, {});
    token->WriteCertificate(key.Certificate("real"), Blob("k"), {});
    Reopen();
    const auto unnamed = token->GetPKCS15CertObj(0);
    EXPECT_EQ(unnamed->iD.size(), 36u) << "a UUID text";
    EXPECT_EQ(unnamed->label, unnamed->iD);
    EXPECT_TRUE(unnamed->serialNumber.empty());
    EXPECT_EQ(token->GetPKCS15CertObj(1)->label, Blob("k"));
    EXPECT_FALSE(token->GetPKCS15CertObj(1)->serialNumber.empty());
}

TEST_F(StarCOS30PKCS15, NamesTheOperationThatFindsNoObjectOrAShortPath) {
    token->WriteData(Blob("d"), {}, Blob("value"), false);
    const AttributeList label = Named("x");
    const struct {
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {[&] { token->UpdateData(hex2blob("4444"), Blob("v"), nullptr, true); },
         "Wrong path, PKCS15StarCOS30Token::UpdateData, 0"},
        {[&] { token->UpdateData(hex2blob("44444499"), Blob("v"), nullptr, true); },
         "Data Object not found, PKCS15StarCOS30Token::UpdateData, 0"},
        {[&] { token->DeleteData(hex2blob("4444")); }, "Wrong path, PKCS15StarCOS30Token::DeleteData, 0"},
        {[&] { token->DeleteData(hex2blob("44444499")); },
         "Data Object not found, PKCS15StarCOS30Token::DeleteData, 0"},
        {[&] { token->UpdateCertificate(Blob("c"), Blob("none"), nullptr); },
         "Cert iD not found, PKCS15StarCOS30Token::UpdateCertificate, 0"},
        {[&] { token->DeleteCertificate(Blob("none")); },
         "Cert iD not found, PKCS15StarCOS30Token::DeleteCertificate, 0"},
        {[&] { token->UpdatePrKeyInfo(Blob("none"), label); },
         "Key iD not found, PKCS15StarCOS30Token::UpdateKeyInfo, 0"},
        {[&] { token->UpdatePuKeyInfo(Blob("none"), label); },
         "Key iD not found, PKCS15StarCOS30Token::UpdateKeyInfo, 0"},
        {[&] { token->UpdateBlockCipherKeyInfo(hex2blob("4302"), {}); },
         "Wrong path, PKCS15StarCOS30Token::UpdateBlockCipherKeyInfo, 0"},
        {[&] { token->UpdateBlockCipherKeyInfo(hex2blob("43024599"), {}); },
         "Data Object not found, PKCS15StarCOS30Token::UpdateBlockCipherKeyInfo, 0"},
    };
    for (const auto& row : cases) EXPECT_EQ(test::CardErrorOf(row.call), row.error);
}

TEST_F(StarCOS30PKCS15, ChangesASecretKeyThatAPersonalisationListedByItsPathOrItsKeyReference) {
    test::ListStarcos3SecretKey(rig.card);
    Reopen();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);

    BlockCipherKeyInfoRecord renamed;
    renamed.label = "renamed";
    renamed.cipherName = "TripleDES";
    token->UpdateBlockCipherKeyInfo(hex2blob("43024501"), renamed);
    EXPECT_EQ(Reopen().GetPKCS15SecretKeyObj(0)->label, Blob("renamed"));
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(0)->keyReference, Blob({0x10}));
    // The module names the key by its key reference.
    renamed.label = "by its reference";
    token->UpdateBlockCipherKeyInfo(Blob({0x10}), renamed);
    EXPECT_EQ(Reopen().GetPKCS15SecretKeyObj(0)->label, Blob("by its reference"));
}

TEST_F(StarCOS30PKCS15, RefusesADataObjectWhereTheODFNamesNoDODF) {
    sim::File* application = test::NativeApplication(rig.card).Files().FindByName(sim::Hex(starcos::kPkcs15Aid));
    ASSERT_NE(application, nullptr);
    sim::File* odf = application->Child(0x5031);
    ASSERT_NE(odf, nullptr);
    // Each entry is a tag, a one-byte length and its path; the DODF's tag is A7.
    sim::Bytes entries;
    for (size_t at = 0; at + 2 <= odf->content.size() && odf->content[at] != 0x00;) {
        const size_t end = at + 2 + odf->content[at + 1];
        if (odf->content[at] != 0xA7)
            entries.insert(entries.end(), odf->content.begin() + at, odf->content.begin() + end);
        at = end;
    }
    entries.resize(odf->content.size(), 0x00);
    ASSERT_NE(entries, odf->content);
    odf->content = entries;
    // The tables take a card with another ODF for the AET layout.
    token.reset();
    const auto os = rig.Reconnect<StarCOS30>();
    ASSERT_NE(os, nullptr);
    PKCS15StarCOS30Token withoutDODF(*os);
    withoutDODF.VerifyUserPin(Blob(kUserPin));
    rig.card.ForgetCommands();
    EXPECT_EQ(test::CardErrorOf([&] { withoutDODF.WriteData(Blob("d"), {}, Blob("value"), false); }),
              "No EF(DODF) path in ODF, PKCS15StarCOS30Token::WriteData, 0");
    EXPECT_EQ(rig.card.CountCommands("00e0"), 0u);
}

TEST_F(StarCOS30PKCS15, RefusesWhatTheCardCanNotKeep) {
    const auto sizes = {std::pair<size_t, const char*>{760, "key size too small"},
                        {2056, "key size too large"},
                        {1028, "bad key size"}};
    for (const auto& [bits, error] : sizes) {
        EXPECT_EQ(ErrorOf([&, bits = bits] { token->GenerateKeyPairBySize(bits); }), error) << bits;
    }
    BlockCipherKeyInfoRecord secret;
    secret.cipherName = "DES";
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey(secret, Blob(8, 0x01)); }), "function not supported.");
    EXPECT_EQ(ErrorOf([&] { token->Decrypt({}, 0, Blob(8, 0x01)); }), "function not supported.");
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 0u);
    EXPECT_TRUE(KeyDFRecords(starcos30::kKeyDescriptionFile).empty());
}

TEST(StarCOS30Kinds, OpenAsTheLayoutsOfOurInstallers) {
    for (const auto* kind : {"starcos3", "starcos3-zr"}) {
        StarcosRig rig(kind);
        rig.system = test::ListReaders();
        const auto token = rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken();
        const bool isPKCS15 = dynamic_cast<PKCS15StarCOS30Token*>(token.get()) != nullptr;
        const bool isZr = dynamic_cast<StarCOS30Token*>(token.get()) != nullptr;
        EXPECT_EQ(isPKCS15, std::string_view(kind) == "starcos3") << kind;
        EXPECT_EQ(isZr, std::string_view(kind) == "starcos3-zr") << kind;
        token->VerifyUserPin(Blob(kUserPin));
    }
}

TEST(StarCOS30KeyFiles, ReadsThePublicKeyAsTheCardKeepsIt) {
    EXPECT_EQ(blob2hex(starcos30::ParsePublicKeyFile(hex2blob("81820002C12382820003010001"))),
              "300a020300c1230203010001");
    // The rest of the file is zeros.
    EXPECT_EQ(blob2hex(starcos30::ParsePublicKeyFile(hex2blob("818200014182820001030000"))),
              "30060201410201"
              "03");
    for (const auto* malformed : {"", "8182", "81820005C123", "818200014182810001", "81820001418282000301"}) {
        EXPECT_EQ(ErrorOf([&] { starcos30::ParsePublicKeyFile(hex2blob(malformed)); }), "Read Public Key failed")
            << malformed;
    }
    EXPECT_EQ(blob2hex(starcos30::PublicKeyFileContent(hex2blob("C123"), hex2blob("010001"))),
              "81820002c12382820003010001");
}

}  // namespace
}  // namespace tul
