// The AET layout on STARCOS 3.0, on the card as its issuer leaves it, opened anew after each change.

#include "lib/tokens/aet/starcos30_aet_token.h"

#include "lib/cards/encoding/tlv.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/pkcs15/object_values.h"
#include "lib/tokens/aet/starcos30_aet_token_key.h"
#include "sim/core/fault.h"
#include "sim/core/native_card.h"
#include "sim/starcos/aet_starcos3.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/aet/shared_files.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::OpenSslKey;

constexpr auto kUserPin = "123456";
constexpr auto kSoPin = "12345678";

class StarCOS30AET : public test::IssuedAetCard<PKCS15StarCOS30AETToken> {
protected:
    StarCOS30AET() : IssuedAetCard("starcos3-aet", kUserPin) {}

    PKCS15TokenKey& Demo() { return *token->FindTokenKey(token->GetPKCS15PrKeyObj(0)->iD); }

    /// The card as its issuer leaves it with an SKDF that describes its secret key "Demo secret key".
    void IssueWithSecretKey() {
        token.reset();
        rig.card.Restore(sim::starcos::IssueStarcos3Aet({.secretKey = true})->Snapshot());
        Reopen();
    }

    /// Whether the card holds an EF of that id in the application.
    bool HasFile(uint16_t id) { return File(id) != nullptr; }
    sim::File* File(uint16_t id) {
        auto& card = static_cast<sim::NativeCard&>(rig.card);
        sim::File* application = card.App().Files().Root().Child(0x5015);
        return application ? application->Child(id) : nullptr;
    }

    /// Makes the directory of that EF hold these objects, as another program writes it: ended by 00.
    void RewriteDirectory(uint16_t id, const std::vector<Blob>& objects) {
        sim::File& directory = *File(id);
        const size_t size = directory.content.size();
        directory.content.clear();
        for (const Blob& object : objects)
            directory.content.insert(directory.content.end(), object.begin(), object.end());
        directory.content.resize(size, 0x00);
    }

    /// A data object and a certificate of ours, whose paths another program then writes as `dataPath` and
    /// `certificatePath`. The demo certificate stays first.
    void WriteValuesNamedByOthers(const Blob& dataPath, const Blob& certificatePath) {
        token->WriteData(Blob("data"), {}, Blob("old value"), false);
        token->WriteCertificate(test::SmallKey(1).Certificate("other"), Blob("other"), {});
        PKCS15DataObject data = *token->GetPKCS15DataObj(0);
        data.path().efidOrPath = dataPath;
        PKCS15CertificateObject certificate = *token->GetPKCS15CertObj(1);
        certificate.path().efidOrPath = certificatePath;
        RewriteDirectory(0x4405, {data.Export()});
        RewriteDirectory(0x4404, {token->GetPKCS15CertObj(0)->Export(), certificate.Export()});
        Reopen();
    }
};

TEST_F(StarCOS30AET, SendsNoEmptyPinToTheCard) {
    rig.card.ForgetCommands();
    EXPECT_THROW(token->VerifyUserPin({}), Exception);
    EXPECT_THROW(token->GetUserPin().ChangePin(Blob(kUserPin), {}), Exception);
    EXPECT_THROW(token->GetUserPin().ChangePin({}, Blob(kUserPin)), Exception);
    EXPECT_THROW(token->UnlockUserPin(Blob(kSoPin), {}), Exception);
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    EXPECT_EQ(rig.card.CountCommands("0024"), 0u);
    EXPECT_EQ(rig.card.CountCommands("00dc"), 0u);
}

TEST_F(StarCOS30AET, OpensTheIssuedCard) {
    EXPECT_EQ(token->GetProfileName(), "STARCOS 3.0 AET");
    EXPECT_EQ(token->GetUserPinLengths().min, 6u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    EXPECT_EQ(token->GetSOPinLengths().min, 8u);
    EXPECT_EQ(token->GetSOPinRetries(), 3);
    token->VerifySOPin(Blob(kSoPin));
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);

    const PKCS15TokenKey& key = Demo();
    const Blob certificate = token->GetCertificate(0).value;
    EXPECT_EQ(key.GetCertificate(), certificate);
    EXPECT_EQ(key.GetKeySize(), 2048);
    // The public key is the card's own, not the certificate's.
    test::ExpectSignsAndDecrypts(key, test::PublicHalfOf(key));
    test::ExpectSignsAndDecrypts(key, OpenSslKey::FromCertificate(certificate));
}

// A CDF value that is no X.509 certificate is not listed.
TEST_F(StarCOS30AET, ListsOnlyTheCertificatesThatAreX509) {
    token->VerifyUserPin(Blob(kUserPin));
    token->WriteCertificate(Blob("no certificate"), Blob("junk"), {});
    Reopen();
    EXPECT_EQ(token->GetPKCS15CertObjCount(), 2u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).value, Demo().GetCertificate());
}

TEST_F(StarCOS30AET, TakesTheLongestPinFromItsStoredLength) {
    const auto reopen = [&]() -> PKCS15Token& { return Reopen(); };
    EXPECT_THAT(test::PinLengthsWithLongerMaximums(rig.card, reopen),
                testing::ElementsAre(std::pair<size_t, size_t>(6, 8), std::pair<size_t, size_t>(8, 8)));
}

// The layout's TokenInfo is one SEQUENCE, and a file that holds something else is no token of it.
TEST_F(StarCOS30AET, OpensOnlyWithATokenInfoThatIsASequenceOrNone) {
    sim::File& tokenInfo = test::ApplicationFile(rig.card, hex2blob("5032"));
    token.reset();
    std::unique_ptr<SCardToken> opened;
    std::unique_ptr<StarCOS30> os;
    const auto open = [&]() -> PKCS15Token& {
        opened.reset();
        os = rig.Reconnect<StarCOS30>();
        opened = CreatePKCS15StarCOS30AETToken(*os);
        return dynamic_cast<PKCS15Token&>(*opened);
    };
    EXPECT_THAT(test::OpeningsOfTokenInfos(tokenInfo, open),
                testing::ElementsAre("Named", "Named", "unexpected", "wrong first tag", "wrong first tag",
                                     "STARCOS 3.0 PKCS15 profile"));
    // Nor does the slot make another token of it.
    tokenInfo.content = {0x04, 0x00};
    EXPECT_THROW(Reopen(), std::runtime_error);
}

TEST_F(StarCOS30AET, IsFoundOnlyByStarcos30ItselfAndShowsItsSerialNumberAsHexadecimalText) {
    struct OtherStarCOS30 : StarCOS30 {
        using StarCOS30::StarCOS30;
    };
    auto& slot = dynamic_cast<PCSCSlot&>(*rig.system->FindSlotByName(test::SimulatedReader::kName));
    StarCOS30 plain(std::make_unique<PCSCAccess>(slot));
    OtherStarCOS30 other(std::make_unique<PCSCAccess>(slot));
    EXPECT_TRUE(DetectPKCS15StarCOS30AETToken(plain));
    EXPECT_FALSE(DetectPKCS15StarCOS30AETToken(other));

    token->SelectPKCS15Application();
    PKCS15TokenInfo stored;
    stored.Import(token->GetCardOS().ReadBinary(0x5032));
    ASSERT_FALSE(stored.serialNumber.empty());
    EXPECT_EQ(token->GetTokenInfo()->serialNumber, Blob(blob2hex(stored.serialNumber)));
}

TEST_F(StarCOS30AET, MakesNewKeysOf1024BitsAndDesKeysAndNoOthers) {
    const std::unique_ptr<IKey> pair = token->NewKey(KeyKind::Private);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->GetParam(KeyParam::KeySize), 1024);
    const std::unique_ptr<IKey> secret = token->NewKey(KeyKind::Secret);
    ASSERT_NE(dynamic_cast<PKCS15BlockCipherKey*>(secret.get()), nullptr);
    EXPECT_EQ(token->NewKey(KeyKind::PrivateEC), nullptr);
    EXPECT_EQ(token->NewKey(static_cast<KeyKind>(1)), nullptr);
}

TEST_F(StarCOS30AET, MarksTheKeyFilesOfAnImportedKeyWithExponentThree) {
    // The records in EF_KEYD that name the key files of each imported pair.
    const auto descriptions = [this](uint16_t privateFile) {
        std::vector<Blob> found;
        token->SelectPKCS15Application();
        for (uint8_t number = 1; number < 0x20; ++number) {
            Blob header = hex2blob("00B2FFEC00");
            header[2] = number;
            if (token->GetCardAccess().SendAPDU(header) != 0x9000) break;
            const Blob record = token->GetCardAccess().GetResponse();
            const bool names = record.size() > 14 && (record.slice(4, 2) == short2blob(privateFile) ||
                                                      record.slice(4, 2) == short2blob(privateFile - 0x0100));
            if (names) found.push_back(record);
        }
        return found;
    };
    test::ImportNamed(*token, OpenSslKey::Rsa(1024, 3), "three");
    test::ImportNamed(*token, test::SmallKey(1), "usual");
    const auto three = descriptions(0x0F02);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0][13], 0x83) << "private key";
    EXPECT_EQ(three[1][11], 0x83) << "public key";
    const auto usual = descriptions(0x0F03);
    ASSERT_EQ(usual.size(), 2u);
    EXPECT_EQ(usual[0][13], 0x84);
    EXPECT_EQ(usual[1][11], 0x84);
}

TEST_F(StarCOS30AET, GivesNoKeyToAnObjectWhoseKeyReferenceHasOneByte) {
    PKCS15PrivateKeyObject demo = *token->GetPKCS15PrKeyObj(0);
    demo.keyReference = Blob{0x84};
    token->SelectPKCS15Application();
    token->GetCardOS().UpdateBinary(0x4402, demo.Export() + Blob{0x00}, 0);
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 1u);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
}

TEST_F(StarCOS30AET, KeepsWhatIsWrittenAndSignsWithEachKeyAsItself) {
    const OpenSslKey imported = test::SmallKey(1);
    test::ImportNamed(*token, imported, "imported");
    test::GenerateNamed(*token, "generated", 1536);
    token->WriteCertificate(imported.Certificate("imported"), Blob("imported"), {});
    token->WriteData(Blob("open"), Blob("app"), Blob("for all"), false);
    token->WriteData(Blob("closed"), {}, Blob(300, 0x5A), true);
    EXPECT_EQ(token->GetPKCS15DataObj(0)->valuePath(), hex2blob("0D5A"));
    EXPECT_EQ(token->GetPKCS15DataObj(1)->valuePath(), hex2blob("0C38"));
    EXPECT_EQ(token->GetPKCS15CertObj(1)->valuePath(), hex2blob("0B02"));

    // Half of a pair goes, and a certificate changes.
    token->DeletePuKey(Blob("imported"));
    const Blob renewed = imported.Certificate("renewed");
    token->UpdateCertificate(renewed, Blob("imported"), nullptr);

    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 2u);
    EXPECT_EQ(Key("imported").GetCertificate(), renewed);
    EXPECT_EQ(token->ReadEF(hex2blob("0D5A")), Blob("for all"));
    EXPECT_EQ(token->ReadEF(hex2blob("0C38")), Blob(300, 0x5A));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->keyReference, Blob({0x00, 0x85}));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x86}));
    EXPECT_EQ(Key("generated").GetKeySize(), 1536);

    test::ExpectSignsAndDecrypts(Key("imported"), imported);
    test::ExpectSignsAndDecrypts(Key("generated"), test::PublicHalfOf(Key("generated")));
    const PKCS15TokenKey& demo = Demo();
    test::ExpectSignsAndDecrypts(demo, OpenSslKey::FromCertificate(demo.GetCertificate()));
}

// A shorter value is written over the longer one and leaves its tail in the file. What is longer than the value
// recorded is written to a new file, even where the old file would still take it.
TEST_F(StarCOS30AET, WritesAValueInPlaceOnlyWithinItsRecordedLength) {
    token->WriteData(Blob("note"), {}, Blob(200, 0x11), false);
    const Blob path = token->GetPKCS15DataObj(0)->valuePath();
    const auto update = [&](const Blob& value) {
        rig.card.ForgetCommands();
        token->UpdateData(path, value, nullptr, true);
        return rig.card.CountCommands("00e4020002" + sim::ToHex(path));
    };
    EXPECT_EQ(update(Blob(150, 0x22)), 0u);
    EXPECT_EQ(update(Blob(180, 0x33)), 1u);
    Reopen();
    EXPECT_EQ(token->ReadEF(path), Blob(180, 0x33));
}

TEST_F(StarCOS30AET, ChoosesTheLocalKeyWithTheAlgorithmOfItsUse) {
    const PKCS15TokenKey& demo = Demo();
    rig.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(demo, OpenSslKey::FromCertificate(demo.GetCertificate()));
    // The key byte 01 with the local bit; signing 23 13 in the authentication template, deciphering 11 30 in the CT.
    EXPECT_THAT(rig.card.Commands(), testing::IsSupersetOf({"002241a40784018189022313", "002241b80784018189021130"}));
}

TEST_F(StarCOS30AET, ReadsAKeysFilesOnceWhileOpenAndAgainAfterTheTokenHasChangedThem) {
    // A public key that does not decode sends each use of its key on to the certificate.
    auto& card = static_cast<sim::NativeCard&>(rig.card);
    sim::File* publicKey = card.App().Files().Find({0x5015, 0x0E01});
    ASSERT_NE(publicKey, nullptr);
    publicKey->content.assign(publicKey->content.size(), 0xFF);
    Reopen();
    rig.card.ForgetCommands();
    for (int use = 0; use < 3; ++use) EXPECT_EQ(dynamic_cast<const ITokenKey&>(*Demo().Clone()).GetKeySize(), 2048);
    EXPECT_EQ(rig.card.CountCommands("00a4020c020e01"), 1U);
    EXPECT_EQ(rig.card.CountCommands("00a4020c020b01"), 1U);

    const Blob renewed = test::SmallKey(1).Certificate("renewed");
    token->UpdateCertificate(renewed, Demo().GetKeyID(), nullptr);
    EXPECT_EQ(Demo().GetCertificate(), renewed);
    // A pair generated where one was erased is read anew.
    test::GenerateNamed(*token, "first", 1024);
    EXPECT_EQ(Key("first").GetKeySize(), 1024);
    token->DeleteKeyPair(Blob("first"));
    test::GenerateNamed(*token, "again", 1536);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->keyReference, Blob({0x00, 0x85}));
    EXPECT_EQ(Key("again").GetKeySize(), 1536);
}

TEST_F(StarCOS30AET, ReadsAPublicKeyFileOnlyAsFarAsItsKeyOnACardThatNeverEndsAFile) {
    test::GenerateNamed(*token, "short", 1024);
    const Blob key = starcos30::ParsePublicKeyFile(token->ReadPublicKeyFile(0x85));
    Reopen();
    // Every block in full and with success: the file, and then filler.
    const Blob content = token->ReadPublicKeyFile(0x85);
    ASSERT_LT(content.size(), 256U);
    sim::Bytes endless(content.begin(), content.end());
    endless.resize(256, 0x55);
    endless.insert(endless.end(), {0x90, 0x00});
    Reopen();
    rig.card.InjectOn("00b0", sim::fault::Reply(endless), sim::Card::kForever);
    rig.card.ForgetCommands();
    EXPECT_EQ(starcos30::ParsePublicKeyFile(token->ReadPublicKeyFile(0x85)), key);
    // Read to the largest offset, the file would take 128 blocks.
    EXPECT_EQ(rig.card.CountCommands("00b0"), 1U);
}

TEST_F(StarCOS30AET, ReadsACertificateFileOnlyAsFarAsItsCertificateOnACardThatNeverEndsAFile) {
    constexpr size_t kBlock = 256;
    // The card's own, and one of several KB in its place.
    const Blob issued = Demo().GetCertificate();
    ASSERT_FALSE(issued.empty());
    const Blob large = MakeTLV(0x30, MakeTLV(0x04, Blob(6000, 0xA5)));
    for (const Blob& certificate : {issued, large}) {
        auto& card = static_cast<sim::NativeCard&>(rig.card);
        card.App().Files().Root().Child(0x5015)->Child(0x0B01)->content.assign(certificate.begin(), certificate.end());
        Reopen();
        // Every block in full and with success: the file, and then filler.
        rig.card.InjectOn(
            "00b0",
            [](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
                sim::Bytes answer = execute();
                answer.resize(answer.size() - 2);
                answer.resize(kBlock, 0x55);
                answer.insert(answer.end(), {0x90, 0x00});
                return answer;
            },
            sim::Card::kForever);
        rig.card.ForgetCommands();
        const Blob read = Demo().GetCertificate();
        EXPECT_EQ(read.slice(0, std::min(read.size(), certificate.size())), certificate);
        // Read to the largest offset, the file would take 128 blocks.
        EXPECT_EQ(rig.card.CountCommands("00b0"), (certificate.size() + kBlock - 1) / kBlock);
        rig.card.ClearFaults();
    }
}

TEST_F(StarCOS30AET, ReadsACertificateOfAnotherTypeThanX509WholeOnACardThatGivesNoSize) {
    // Only an X.509 certificate is one DER element; the other types are read to the end of their file.
    using Type = PKCS15CertificateObject::Type;
    const Blob body(600, 0xA5);
    const std::pair<Type, Blob> cases[] = {
        {Type::X509, MakeTLV(0x30, MakeTLV(0x04, body))},
        {Type::CardVerifiable, spacedhex2blob("7f21 82 0258") + body},
        {Type::PGP, spacedhex2blob("99 010d") + body},
        {Type::SPKI, Blob(std::string_view("(11:certificate")) + body},
    };
    sim::File& application = *static_cast<sim::NativeCard&>(rig.card).App().Files().Root().Child(0x5015);
    const auto fileOf = [&](const Blob& path) { return application.Child(blob2short(path.slice(path.size() - 2))); };
    PKCS15CertificateObject object = *token->GetPKCS15CertObj(0);
    object.path().length.clear();
    for (const auto& [type, content] : cases) {
        object.certType = type;
        const Blob directory = object.Export() + Blob{0x00};
        fileOf(token->GetCDFPath())->content.assign(directory.begin(), directory.end());
        fileOf(object.valuePath())->content.assign(content.begin(), content.end());
        Reopen();
        EXPECT_EQ(pkcs15::ReadValue(*token, *token->GetPKCS15CertObj(0)), content) << static_cast<int>(type);
    }
}

TEST_F(StarCOS30AET, ReadsAPublicKeyFileAgainAfterAReadOfItFailed) {
    test::GenerateNamed(*token, "short", 1024);
    const Blob key = starcos30::ParsePublicKeyFile(token->ReadPublicKeyFile(0x85));
    Reopen();
    rig.card.InjectOn("00b0", sim::fault::Status(0x6F00));
    EXPECT_TRUE(token->ReadPublicKeyFile(0x85).empty());
    // A read that failed once is not kept as a file that holds no key.
    EXPECT_EQ(starcos30::ParsePublicKeyFile(token->ReadPublicKeyFile(0x85)), key);
}

TEST_F(StarCOS30AET, ReadsAKeysCertificateAgainAfterAReadOfItFailed) {
    const Blob certificate = Demo().GetCertificate();
    ASSERT_FALSE(certificate.empty());
    Reopen();
    rig.card.InjectOn("00b0", sim::fault::Status(0x6F00));
    // The card's failure is told, not shown as a key without certificate, and is not kept.
    EXPECT_EQ(test::CardErrorOf([&] { Demo().GetCertificate(); }), "error read binary, SCardOS::ReadBinary, 6f00");
    EXPECT_EQ(Demo().GetCertificate(), certificate);
}

TEST_F(StarCOS30AET, GivesADeletedPairsPlaceToTheNextAndSkipsFilesThatAreLeft) {
    test::GenerateNamed(*token, "first", 1024);
    test::GenerateNamed(*token, "second", 1024);
    token->DeleteKeyPair(Blob("first"));
    EXPECT_FALSE(HasFile(0x0E02));
    EXPECT_FALSE(HasFile(0x0F02));

    // A file that a failed write left keeps its reference from the next key.
    token->WriteData(Blob("in the way"), {}, Blob("x"), false);
    auto& card = static_cast<sim::NativeCard&>(rig.card);
    card.App().Files().Root().Child(0x5015)->Child(0x0D5A)->id = 0x0E02;
    test::GenerateNamed(*token, "third", 1024);
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x87}));
    test::ExpectSignsAndDecrypts(Key("second"), test::PublicHalfOf(Key("second")));
    test::ExpectSignsAndDecrypts(Key("third"), test::PublicHalfOf(Key("third")));

    token->DeleteKeyPair(Blob("third"));
    test::GenerateNamed(*token, "fourth", 1024);
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x87}));
    test::ExpectSignsAndDecrypts(Key("fourth"), test::PublicHalfOf(Key("fourth")));
}

// The search for a free file or key number takes only "no such file" for free, and a card that has gone for gone: not
// for a full one, whose user would delete objects to make room.
TEST_F(StarCOS30AET, ReportsACardPulledWhileItLooksForRoomAsGone) {
    const sim::Bytes issued = rig.card.Snapshot();
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"data", [&] { token->WriteData(Blob("new"), {}, Blob("1"), false); }},
        {"key", [&] { test::ImportNamed(*token, test::SmallKey(1), "new"); }},
    };
    for (const auto& [name, write] : writes) {
        rig.card.Restore(issued);
        Reopen();
        rig.card.ForgetCommands();
        write();
        const size_t commands = rig.card.CountCommands();
        for (size_t command = 0; command < commands; ++command) {
            SCOPED_TRACE(std::string(name) + ", pulled at command " + std::to_string(command));
            rig.card.Restore(issued);
            Reopen();
            rig.card.InjectAfter(command, sim::fault::Pull());
            const std::string error = test::CardErrorOf(write);
            rig.card.ClearFaults();
            rig.reader.Reinsert();
            EXPECT_EQ(error.find("no free file id"), std::string::npos) << error;
            EXPECT_EQ(error.find("maximal key number reached"), std::string::npos) << error;
        }
    }
}

// A pair that the card refuses half-way leaves no file of it, and the caller hears the refusal, also where the card
// refuses the clean-up too.
TEST_F(StarCOS30AET, LeavesNoFileOfAPairThatTheCardRefusesAndPassesOnTheRefusal) {
    const sim::Bytes issued = rig.card.Snapshot();
    const auto import = [&] { test::ImportNamed(*token, test::SmallKey(1), "new"); };
    rig.card.ForgetCommands();
    import();
    const std::vector<std::string> commands = rig.card.Commands();
    // The index of the `nth` command that begins with `prefix`.
    const auto indexOf = [&](std::string_view prefix, size_t nth) {
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].starts_with(prefix) && nth-- == 0) return i;
        }
        ADD_FAILURE() << prefix << " not sent";
        return commands.size();
    };
    const struct {
        const char* step;
        size_t refused;
        std::string error;
    } cases[] = {
        {"private file", indexOf("00e0", 1), "Create PrK RSA"},
        {"its first record", indexOf("00e2", 0), "EF_PrK_RSA APPEND RECORD #1"},
    };
    for (const auto& row : cases) {
        for (const bool cleanUpRefused : {false, true}) {
            SCOPED_TRACE(std::string(row.step) + (cleanUpRefused ? ", clean-up refused" : ""));
            rig.card.Restore(issued);
            Reopen();
            rig.card.InjectAfter(row.refused, sim::fault::Status(sw::MemoryFailure));
            if (cleanUpRefused) rig.card.InjectOn("00e402", sim::fault::Status(sw::NoDiagnosis));
            EXPECT_EQ(ErrorOf(import), row.error);
            rig.card.ClearFaults();
            if (!cleanUpRefused) {
                EXPECT_FALSE(HasFile(0x0E02));
                EXPECT_FALSE(HasFile(0x0F02));
            }
            EXPECT_EQ(Reopen().GetTokenKeyCount(), 1u);
        }
    }
}

TEST_F(StarCOS30AET, RefusesKeySizesThatTheCardHasNot) {
    const std::pair<size_t, const char*> cases[] = {
        {767, "key size too small"}, {2056, "key size too large"}, {1028, "bad key size"}};
    rig.card.ForgetCommands();
    for (const auto& [bits, error] : cases) {
        EXPECT_EQ(ErrorOf([&, bits = bits] { test::GenerateNamed(*token, "k", bits); }), error) << bits;
    }
    EXPECT_TRUE(rig.card.Commands().empty());
}

TEST_F(StarCOS30AET, SignsWithTheDigestInfoAndChainsLongCryptograms) {
    const PKCS15TokenKey& key = Demo();
    const OpenSslKey peer = OpenSslKey::FromCertificate(key.GetCertificate());
    rig.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(key, peer);
    std::vector<std::string> commands;
    for (const auto& command : rig.card.Commands()) commands.push_back(command.substr(0, 10));
    // 84 01 81 names the key of reference 84, for which the card pads a SHA-256 DigestInfo; the cryptogram of 256
    // bytes behind its indicator 81 go out as 255 bytes and 2.
    EXPECT_THAT(rig.card.Commands(), testing::Contains("002241a40784018189022313"));
    EXPECT_THAT(rig.card.Commands(), testing::Contains("002241b80784018189021130"));
    EXPECT_THAT(commands, testing::Contains("0088000033"));
    EXPECT_THAT(commands, testing::Contains("102a8086ff"));
    EXPECT_THAT(rig.card.Commands(), testing::Contains(testing::StartsWith("102a8086ff81")));
    EXPECT_THAT(commands, testing::Contains("002a808602"));
}

TEST_F(StarCOS30AET, RefusesSecretKeysAndLeavesNoKeyWhereTheCardIsFull) {
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey({}, Blob(8, 1)); }), "function not supported.");
    EXPECT_EQ(ErrorOf([&] { token->Encrypt({}, 0, Blob(8, 1)); }), "function not supported.");
    for (size_t key = 1; key < 8; ++key) token->GenerateKeyPairBySize(1024);
    EXPECT_EQ(ErrorOf([&] { token->GenerateKeyPairBySize(1024); }), "maximal key number reached");
    Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 8u);
    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    test::GenerateNamed(*token, "again", 1024);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->keyReference, Blob({0x00, 0x84}));
    test::ExpectSignsAndDecrypts(Key("again"), test::PublicHalfOf(Key("again")));
}

// The layout keeps no secret keys of its own: the SKDF of the issuer's is read and listed, but none becomes a key of
// the token, and an erasure leaves them and their SKDF as they are.
TEST_F(StarCOS30AET, ListsTheSecretKeysOfTheSkdfButUsesNoneAndKeepsThemThroughAnErasure) {
    IssueWithSecretKey();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    const Blob described = token->GetPKCS15SecretKeyObj(0)->Export();
    EXPECT_EQ(token->FindSecretTokenKey(Blob("Demo secret key")), nullptr);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_EQ(&token->GetTokenKey(0), &Demo());

    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15CertObjCount(), 0u);
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(0)->Export(), described);
}

TEST_F(StarCOS30AET, DeletesTheKeysFirstAndEachDirectoryFromItsLastObject) {
    test::GenerateNamed(*token, "second", 1024);
    token->WriteData(Blob("first"), {}, Blob("1"), false);
    token->WriteData(Blob("second"), {}, Blob("2"), false);
    token->WriteCertificate(test::SmallKey(1).Certificate("second"), Blob("second"), {});
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    rig.card.ForgetCommands();
    token->DeleteAll();
    std::vector<std::string> deleted;
    for (const std::string& command : rig.card.Commands()) {
        if (command.starts_with("00e4020002")) deleted.push_back(command.substr(10));
    }
    EXPECT_THAT(deleted, testing::ElementsAre("0e02", "0f02", "0e01", "0f01", "0b02", "0b01", "0d5b", "0d5a"));
    // The token lists no certificate that it has deleted.
    EXPECT_EQ(token->GetCertificateCount(), 0u);
}

TEST_F(StarCOS30AET, WritesTheIndexOfAValuesPathAsTwoBytes) {
    token->WriteData(Blob("data"), {}, Blob("value"), false);
    token->WriteCertificate(test::SmallKey(1).Certificate("other"), Blob("other"), {});
    Reopen();
    EXPECT_EQ(token->GetPKCS15DataObj(0)->path().index, hex2blob("0000"));
    EXPECT_EQ(token->GetPKCS15CertObj(1)->path().index, hex2blob("0000"));
    // 30 0C 04 02 0D 5A 02 02 00 00 80 02 00 05
    EXPECT_NE(blob2hex(token->GetPKCS15DataObj(0)->Export()).find("300c04020d5a020200008002"), std::string::npos);
}

// Other programs name a value's EF by its path from the MF or from the application: such objects are read, changed
// and deleted as those of our own paths.
TEST_F(StarCOS30AET, ChangesAndDeletesTheValuesOfPathsThatAnotherProgramWrote) {
    const Blob dataPath = hex2blob("3F0050150D5A");
    WriteValuesNamedByOthers(dataPath, hex2blob("50150B02"));
    EXPECT_EQ(token->ReadEF(dataPath), Blob("old value"));
    token->UpdateData(dataPath, Blob("new value, longer"), nullptr, true);
    const Blob renewed = test::SmallKey(1).Certificate("renewed");
    token->UpdateCertificate(renewed, Blob("other"), nullptr);
    Reopen();
    EXPECT_EQ(token->ReadEF(dataPath), Blob("new value, longer"));
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    EXPECT_EQ(token->GetCertificate(1).value, renewed);

    // A path that no object has is no object's, whatever its size.
    for (const char* path : {"0D", "0D5A", "50150D5A"}) {
        EXPECT_EQ(test::CardErrorOf([&] { token->DeleteData(hex2blob(path)); }),
                  "Data Object not found, PKCS15StarCOS30AETToken::DeleteData, 0")
            << path;
    }
    token->DeleteData(dataPath);
    token->DeleteCertificate(Blob("other"));
    Reopen();
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15CertObjCount(), 1u);
    EXPECT_FALSE(HasFile(0x0D5A));
    EXPECT_FALSE(HasFile(0x0B02));
}

TEST_F(StarCOS30AET, DeletesAllValuesAlsoOfPathsThatAnotherProgramWrote) {
    WriteValuesNamedByOthers(hex2blob("50150D5A"), hex2blob("3F0050150B02"));
    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15CertObjCount(), 0u);
    EXPECT_FALSE(HasFile(0x0D5A));
    EXPECT_FALSE(HasFile(0x0B02));
    EXPECT_FALSE(HasFile(0x0B01));
}

TEST_F(StarCOS30AET, KeepsAttributesThatAnUpdateDoesNotName) {
    token->WriteData(Blob("closed"), Blob("app"), Blob("v"), true);
    AttributeList label;
    label.SetAttribute(CKA_LABEL, Blob("renamed"));
    token->UpdateDataAttributes(token->GetPKCS15DataObj(0)->valuePath(), label);
    Reopen();
    const auto data = token->GetPKCS15DataObj(0);
    EXPECT_EQ(data->label, Blob("renamed"));
    EXPECT_EQ(data->applicationName, Blob("app"));
    EXPECT_TRUE(data->IsPrivate());
}

}  // namespace
}  // namespace tul
