#include "lib/tokens/jcop/pkcs15_jcop_token.h"

#include "lib/cards/readers/pcsc_access.h"
#include "lib/cards/readers/pcsc_slot.h"
#include "lib/core/certificate.h"
#include "lib/core/hash.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/object_values.h"
#include "sim/java/java_card.h"
#include "sim/java/vendor_layouts.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/support/card_faults.h"

namespace tul {
namespace {

using namespace sim::java::pkcs15_file;
using test::ErrorOf;
using test::Named;
using test::OpenSslKey;
using testing::IsEmpty;

sim::java::Profile Jcop() {
    return {.historicalBytes = sim::Hex(sim::java::chip::kJcop41)};
}

struct JavaCard : test::PKCS15Card {
    explicit JavaCard(const sim::java::Profile& profile = Jcop()) : PKCS15Card(test::JavaFamily("", profile)) {}

    PKCS15JCOPToken& Token() { return dynamic_cast<PKCS15JCOPToken&>(*token); }
    /// A directory may lie in its other file, where a change has moved it.
    sim::Bytes& File(uint16_t id) {
        sim::File* file = Application().Files().Find({kApplication, id});
        if (!file)
            file = Application().Files().Find({kApplication, blob2short(pkcs15::OtherDirectoryFileId(short2blob(id)))});
        return file->content;
    }

    std::string Body(uint16_t id) {
        const Blob content(File(id));
        return blob2hex(content.slice(2, blob2short(content.slice(0, 2))));
    }
    void SetBody(uint16_t id, const Blob& body) {
        const Blob content = short2blob(static_cast<uint16_t>(body.size())) + body;
        File(id).assign(content.begin(), content.end());
    }
};

AttributeList OnCurve(const char* parameters) {
    AttributeList attributes = Named("curve", "e");
    attributes.SetAttribute(CKA_EC_PARAMS, hex2blob(parameters));
    return attributes;
}

TEST(PKCS15JCOPToken, ShowsWhatTheInstallerWrote) {
    JavaCard java;
    EXPECT_TRUE(java.Token().IsPKCS15Present());
    EXPECT_EQ(java.token->GetProfileName(), "Demo card");
    EXPECT_EQ(java.token->GetUserPinLengths(), (SizeRange{4, 10}));
    EXPECT_EQ(java.token->GetSOPinLengths(), (SizeRange{6, 10}));
    EXPECT_EQ(java.token->GetSOPinRetries(), 10);
    EXPECT_EQ(ErrorOf([&] { java.token->GetPKCS15PrKeyObj(0); }), "Position out of range");
    EXPECT_EQ(ErrorOf([&] { java.token->GetTrustedCDFPath(); }), "No EF path in ODF");

    java.token.reset();
    const auto os = test::OpenCardOS<JavaCardOS>();
    EXPECT_TRUE(DetectPKCS15JCOPToken(*os));
    {
        // Only the Java card OS itself.
        FinEIDOS fineid(std::make_unique<PCSCAccess>(dynamic_cast<PCSCSlot&>(os->GetCardAccess().GetSlot())));
        EXPECT_FALSE(DetectPKCS15JCOPToken(fineid));
    }
    os->Erase_Profile(ManagerCardPin());
    EXPECT_FALSE(DetectPKCS15JCOPToken(*os));
    PKCS15JCOPToken empty(*os);
    EXPECT_FALSE(empty.IsPKCS15Present() || empty.GetTokenInfo());
    EXPECT_EQ(empty.GetProfileName(), os->GetName() + " PKCS15 profile");
}

// Cards in the field hold these bytes.
TEST(PKCS15JCOPToken, WritesItsObjectsInTheirFixedForm) {
    JavaCard java;
    java.token->GenerateKeyPair(Named("K", "i"), Named("P"), 512);
    java.ImportSecretKey("DES", Blob(8, 0x01), "s");
    java.token->WriteCertificate(Blob("abc"), Blob("i"), Blob("C"));
    java.token->WriteData(Blob("D"), Blob("A"), Blob("value"), true);

    EXPECT_EQ(java.Body(kPrKdf),
              "3031300a0c014b030206c0040101300e04016903020264030203b8020101a0023000a10f300d30040402501502020200020101");
    EXPECT_EQ(java.Body(kPuKdf),
              "303130070c01500302064030110401690302018a01010003020308020101a0023000a10f300d30040402501502020200020101");
    EXPECT_EQ(java.Body(kSkdf),
              "a22e300a0c0173030200c0040101300e040173030200c003020000020102a006300402020040a1083006300404025015");
    EXPECT_EQ(java.Body(kCdf), "302130070c0143030206403003040169a111300f300d04044304430102010080020003");
    EXPECT_EQ(java.Body(kDodf), "3022300a0c0144030206c004010130030c0141a10f300d04044444440102010080020005");
}

TEST(PKCS15JCOPToken, NamesACertificateByItsIdOrByANewOne) {
    JavaCard java;
    const Blob certificate = test::SmallKey().Certificate("named");
    java.token->WriteCertificate(certificate, Blob("k"), {});
    java.token->WriteCertificate(certificate, {}, {});

    const auto named = java.Reopen().GetPKCS15CertObj(0);
    const auto unnamed = java.token->GetPKCS15CertObj(1);
    EXPECT_EQ(named->label, Blob("k"));
    EXPECT_EQ(named->serialNumber, Certificate("X509", certificate).GetBlobParam(CertParam::SerialNumber));
    EXPECT_EQ(unnamed->iD.size(), 36u);
    EXPECT_EQ(unnamed->label, unnamed->iD);
}

// Unlike our applications on native card OSes, an update takes the whole list: what it lacks is emptied, but an iD.
TEST(PKCS15JCOPToken, TakesTheLabelAndApplicationOfAnUpdateEvenWhenAbsent) {
    JavaCard java;
    AttributeList flagged = Named("key", "k");
    flagged.SetBoolAttribute(CKA_SENSITIVE, true);
    java.ImportKeyPair(test::SmallKey(), flagged);
    java.token->WriteCertificate(test::SmallKey().Certificate("named"), Blob("k"), Blob("certificate"));
    java.token->WriteData(Blob("note"), Blob("application"), Blob("value"), true);
    const PKCS15PrivateKeyObject before = *java.token->GetPKCS15PrKeyObj(0);
    AttributeList unrelated;
    unrelated.SetBoolAttribute(CKA_TOKEN, true);
    java.token->UpdatePrKeyInfo(Blob("k"), unrelated);
    java.token->UpdateCertificateAttributes(Blob("k"), unrelated);
    java.token->UpdateDataAttributes(java.DataPath(), unrelated);
    java.ImportSecretKey("AES", Blob(16, 0x01), "s");
    const PKCS15SecretKeyObject secretBefore = *java.token->GetPKCS15SecretKeyObj(0);
    BlockCipherKeyInfoRecord unnamed;
    unnamed.attributes = unrelated;
    java.token->UpdateBlockCipherKeyInfo(secretBefore.keyReference, unnamed);

    // A list that sets no usage or access flag keeps the key's own.
    const auto key = java.Reopen().GetPKCS15PrKeyObj(0);
    EXPECT_THAT(key->label, IsEmpty());
    EXPECT_EQ(key->iD, Blob("k"));
    EXPECT_EQ(key->usage, before.usage);
    EXPECT_EQ(key->accessFlags, before.accessFlags);
    const auto secretKey = java.token->GetPKCS15SecretKeyObj(0);
    EXPECT_THAT(secretKey->label, IsEmpty());
    EXPECT_EQ(secretKey->iD, secretBefore.iD);
    EXPECT_EQ(secretKey->usage, secretBefore.usage);
    const auto certificate = java.token->GetPKCS15CertObj(0);
    EXPECT_EQ(certificate->iD, Blob("k"));
    EXPECT_THAT(certificate->label, IsEmpty());
    const auto data = java.token->GetPKCS15DataObj(0);
    EXPECT_THAT(data->label, IsEmpty());
    EXPECT_THAT(data->applicationName, IsEmpty());
    EXPECT_FALSE(data->IsPrivate());
}

TEST(PKCS15JCOPToken, WritesTheFileAfterTheLastOnesAndWrapsAtTheEndOfTheIds) {
    // 0030 is never probed: the id is reserved.
    for (const auto& [last, next] : {std::pair{"fffe", "0001"}, std::pair{"002f", "0031"}}) {
        JavaCard java;
        java.token->WriteCertificate(Blob("abc"), Blob("i"), Blob("C"));
        std::string cdf = java.Body(kCdf);
        const std::string firstPath =
            "04044304"
            "4301";
        ASSERT_NE(cdf.find(firstPath), std::string::npos) << cdf;
        java.SetBody(kCdf,
                     hex2blob(cdf.replace(cdf.find(firstPath), firstPath.size(), std::string("04044304") + last)));

        java.Reopen().WriteCertificate(Blob("def"), Blob("j"), Blob("D"));
        EXPECT_EQ(blob2hex(java.Reopen().GetPKCS15CertObj(1)->valuePath()), std::string("4304") + next) << last;
    }
}

// Another program may record a value's length in more bytes than this code reads: the value is then read as if its
// entry recorded none, not as one of no bytes.
TEST(PKCS15JCOPToken, ListsAndReadsWholeACertificateWhoseLengthIsLongerThanItReads) {
    JavaCard java;
    const Blob certificate = test::SmallKey().Certificate("long length");
    java.token->WriteCertificate(certificate, Blob("i"), Blob("C"));
    PKCS15CertificateObject object = *java.token->GetPKCS15CertObj(java.token->GetPKCS15CertObjCount() - 1);
    std::string cdf = java.Body(kCdf);
    const std::string written = blob2hex(object.Export());
    ASSERT_NE(cdf.find(written), std::string::npos) << cdf;
    object.path().length = Blob(3, 0x00) + short2blob(static_cast<uint16_t>(certificate.size()));
    java.SetBody(kCdf, hex2blob(cdf.replace(cdf.find(written), written.size(), blob2hex(object.Export()))));

    PKCS15Token& token = java.Reopen();
    const size_t count = token.GetPKCS15CertObjCount();
    const auto reread = token.GetPKCS15CertObj(count - 1);
    ASSERT_EQ(reread->path().length.size(), 5u);
    ASSERT_EQ(token.GetCertificateCount(), count);
    EXPECT_EQ(token.GetCertificate(count - 1).value, certificate);
    EXPECT_EQ(pkcs15::ReadValue(token, *reread), certificate);
}

// A new entry goes where the card's ODF names its directory, which another program may have moved: a card that fails
// that reading is told, and the value goes with its entry.
TEST(PKCS15JCOPToken, TellsACardThatFailsTheReadingOfItsODFBeforeANewEntry) {
    for (const auto& failure : {test::kCardError, test::kMemoryFailure}) {
        SCOPED_TRACE(failure.name);
        JavaCard java;
        const size_t before = java.token->GetPKCS15DataObjCount();
        java.card.InjectOn("00a40200025031", failure.Fault());
        java.card.ForgetCommands();
        EXPECT_NE(ErrorOf([&] { java.token->WriteData(Blob("d"), {}, Blob("v"), false); }), "no error");
        EXPECT_EQ(java.card.CountCommands("00a40200025031"), 1u);
        EXPECT_EQ(java.Reopen().GetPKCS15DataObjCount(), before);
    }
}

// The Tarn card has little room, so its directories are made no larger than their length.
TEST(PKCS15JCOPToken, EmptiesItsDirectoriesToTheSizeThatTheCardAffords) {
    for (const auto& [profile, size] : {std::pair{Jcop(), 300u}, std::pair{sim::java::Profile{}, 2u}}) {
        JavaCard java(profile);
        java.Fill();
        // A file that a pull left in a directory's other file, while the directory moved, goes with the erasure.
        const auto other = [](uint16_t directory) {
            return blob2short(pkcs15::OtherDirectoryFileId(short2blob(directory)));
        };
        auto& application = *java.Application().Files().Find({kApplication});
        application.children.push_back(sim::File::Transparent(other(kCdf), sim::Bytes(size, 0x00)));
        java.token->DeleteAll();
        for (const uint16_t directory : {kPrKdf, kPuKdf, kCdf, kDodf, kSkdf}) {
            EXPECT_EQ(java.File(directory).size(), size) << std::hex << directory;
            EXPECT_EQ(java.Body(directory), "");
            EXPECT_EQ(application.Child(other(directory)), nullptr) << std::hex << directory;
        }

        java.token->WriteCertificate(Blob("abc"), Blob("i"), Blob("C"));
        EXPECT_EQ(java.Reopen().GetPKCS15CertObjCount(), 1u);
    }
}

// An imported pair is named after its private key, and each half keeps the access flags of its own list.
TEST(PKCS15JCOPToken, DescribesAnImportedKeyPairByItsPrivateKey) {
    JavaCard java;
    AttributeList privateAttributes = Named("K", "i");
    privateAttributes.SetBoolAttribute(CKA_SENSITIVE, true);
    AttributeList publicAttributes = Named("P", "j");
    publicAttributes.SetBoolAttribute(CKA_LOCAL, true);
    const OpenSslKey& key = test::SmallKey();
    java.token->ImportRSAKeyPairCRT(privateAttributes, publicAttributes, key.Number("rsa-factor1"),
                                    key.Number("rsa-factor2"), key.Number("d"), key.Number("e"));

    const auto privateKey = java.Reopen().GetPKCS15PrKeyObj(0);
    const auto publicKey = java.token->GetPKCS15PuKeyObj(0);
    EXPECT_EQ(publicKey->label, Blob("K"));
    EXPECT_EQ(publicKey->iD, Blob("i"));
    using Flags = PKCS15CommonKeyAttributes;
    EXPECT_TRUE(privateKey->HasAccessFlag(Flags::kSensitive));
    EXPECT_FALSE(privateKey->HasAccessFlag(Flags::kLocal));
    EXPECT_TRUE(publicKey->HasAccessFlag(Flags::kLocal));
    EXPECT_FALSE(publicKey->HasAccessFlag(Flags::kSensitive));
}

TEST(PKCS15JCOPToken, TakesTheSecondByteOfALongKeyReference) {
    JavaCard java;
    const OpenSslKey peer = OpenSslKey::Rsa(1024);
    java.ImportKeyPair(peer, Named("old", "o"));
    auto object = *java.token->GetPKCS15PrKeyObj(0);
    object.keyReference = {0x00, 0x01};
    java.SetBody(kPrKdf, object.Export());

    java.Reopen().GenerateKeyPairBySize(512);
    java.card.ForgetCommands();
    const Blob signature = Algorithm(*java.token->FindTokenKey(Blob("o")), AlgorithmMode::Sign).Process(Blob("m"));
    EXPECT_TRUE(peer.Verifies("SHA1", Blob("m"), signature));
    const Blob cryptogram = peer.Encrypt(Blob("m"));
    EXPECT_EQ(Algorithm(*java.token->FindTokenKey(Blob("o")), AlgorithmMode::Decrypt).Process(cryptogram), Blob("m"));
    // The key is named as a private key to sign with and as a key to decipher with.
    EXPECT_THAT(java.card.Commands(), testing::IsSupersetOf({"0022f1b603840101", "0022f1b803830101"}));
    java.token->DeleteAll();
    EXPECT_THAT(java.Application().Keys(), IsEmpty());
}

TEST(PKCS15JCOPToken, KeepsTheBytesOfADamagedDirectory) {
    JavaCard java;
    java.token->WriteData(Blob("first"), {}, Blob("1"), false);
    const std::string damage = "a7030c0158307f";  // An object of an unknown type, and one that is cut off.
    java.SetBody(kDodf, hex2blob(java.Body(kDodf) + damage));

    java.Reopen().WriteData(Blob("second"), {}, Blob("2"), false);
    ASSERT_EQ(java.Reopen().GetPKCS15DataObjCount(), 2u);
    for (int i = 0; i < 2; ++i) java.token->DeleteData(java.token->GetPKCS15DataObj(0)->valuePath());
    EXPECT_EQ(java.Body(kDodf), damage);
}

// A directory that can't take a change in place moves to its other file, unless another program's value lies there:
// then it is made anew in its own, and the value stays.
TEST(PKCS15JCOPToken, MovesNoDirectoryOverAValueInItsOtherFile) {
    JavaCard java;
    constexpr uint16_t kTheirs = 0x4487;
    ASSERT_EQ(pkcs15::OtherDirectoryFileId(short2blob(kDodf)), short2blob(kTheirs));
    java.Application()
        .Files()
        .Find({kApplication})
        ->children.push_back(sim::File::Transparent(kTheirs, sim::Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
    java.SetBody(kDodf, test::ValueObjectAt(false, short2blob(kTheirs)));

    java.Reopen().WriteData(Blob(std::string(300, 'L')), {}, Blob("ours"), false);
    ASSERT_EQ(java.Reopen().GetPKCS15DataObjCount(), 2u);
    EXPECT_EQ(java.token->ReadEF(java.token->GetPKCS15DataObj(0)->valuePath()), Blob("theirs"));
    EXPECT_EQ(java.token->ReadEF(java.token->GetPKCS15DataObj(1)->valuePath()), Blob("ours"));
}

// A card whose memory fails while the ODF is switched to a directory's new file may have switched it all the same: the
// new file stays, and the directory with every entry of it is read from wherever the ODF names it.
TEST(PKCS15JCOPToken, KeepsTheNewFileOfADirectoryWhoseSwitchTheCardFailedButMayHaveMade) {
    JavaCard java;
    java.Reopen().WriteData(Blob("first"), {}, Blob("one"), false);
    const bool inItsOwn = java.Application().Files().Find({kApplication, kDodf}) != nullptr;
    const Blob current = inItsOwn ? short2blob(kDodf) : pkcs15::OtherDirectoryFileId(short2blob(kDodf));
    const std::string odf = blob2hex(Blob(java.File(kOdf)));
    size_t at = odf.find(blob2hex(current));
    while (at % 2 != 0) at = odf.find(blob2hex(current), at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::string theSwitch = "00d6" + blob2hex(short2blob(static_cast<uint16_t>(at / 2))) + "02" +
                                  blob2hex(pkcs15::OtherDirectoryFileId(current));
    java.card.InjectOn(theSwitch, [](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
        execute();
        return sim::Bytes{0x65, 0x81};
    });
    EXPECT_THROW(java.Reopen().WriteData(Blob(std::string(300, 'L')), {}, Blob("two"), false), Exception);
    java.card.ClearFaults();
    // The token follows the switch that the card made: a deletion with it reaches the directory that readers see, or
    // is refused, and never reports success over the old file.
    const std::string deletion = ErrorOf([&] { java.token->DeleteData(java.token->GetPKCS15DataObj(0)->valuePath()); });
    const size_t count = java.Reopen().GetPKCS15DataObjCount();
    if (deletion == "no error") {
        for (size_t i = 0; i < count; ++i) EXPECT_NE(java.token->GetPKCS15DataObj(i)->label, Blob("first"));
    } else {
        ASSERT_GE(count, 1u);
        EXPECT_EQ(java.token->ReadEF(java.token->GetPKCS15DataObj(0)->valuePath()), Blob("one"));
    }
}

// Another program may move a directory to its other file while the token is open: the entry that the token adds goes
// where the card's ODF names the directory, beside those that moved with it.
TEST(PKCS15JCOPToken, AddsAnEntryWhereAnotherProgramHasMovedTheDirectory) {
    JavaCard java;
    java.Reopen().WriteData(Blob("first"), {}, Blob("one"), false);
    const uint16_t other = blob2short(pkcs15::OtherDirectoryFileId(short2blob(kDodf)));
    auto& files = java.Application().Files().Find({kApplication})->children;
    const auto own = std::ranges::find_if(files, [](const sim::File& file) { return file.id == kDodf; });
    ASSERT_NE(own, files.end());
    sim::File moved = *own;
    moved.id = other;
    files.erase(own);
    files.push_back(moved);
    const std::string odf = blob2hex(Blob(java.File(kOdf)));
    size_t at = odf.find(blob2hex(short2blob(kDodf)));
    while (at % 2 != 0) at = odf.find(blob2hex(short2blob(kDodf)), at + 1);
    ASSERT_NE(at, std::string::npos);
    java.File(kOdf)[at / 2 + 1] = static_cast<uint8_t>(other);

    java.token->WriteData(Blob("second"), {}, Blob("two"), false);
    ASSERT_EQ(java.Reopen().GetPKCS15DataObjCount(), 2u);
    EXPECT_EQ(java.token->ReadEF(java.token->GetPKCS15DataObj(0)->valuePath()), Blob("one"));
    EXPECT_EQ(java.token->ReadEF(java.token->GetPKCS15DataObj(1)->valuePath()), Blob("two"));
}

// A directory that shrinks in place keeps the bytes of what it no longer lists past its end. An entry added there is
// written first and the length last, so that a card pulled between lists no deleted object again.
TEST(PKCS15JCOPToken, ListsNoDeletedObjectAgainWhereTheCardIsPulledWhileAnEntryIsAdded) {
    JavaCard java;
    const std::string label(60, 'L');
    java.token->WriteData(Blob("first" + label), {}, Blob("one"), false);
    java.token->WriteData(Blob("gone!" + label), {}, Blob("two"), false);
    java.token->DeleteData(java.token->GetPKCS15DataObj(1)->valuePath());
    const sim::Bytes shrunk = java.card.Snapshot();
    test::PullAtEveryCommand(
        java.card,
        [&] {
            java.card.Restore(shrunk);
            java.Reopen();
        },
        [&] { java.token->WriteData(Blob("third" + label), {}, Blob("six"), false); },
        [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
            java.Reopen();
            ASSERT_GE(java.token->GetPKCS15DataObjCount(), 1u);
            for (size_t i = 0; i < java.token->GetPKCS15DataObjCount(); ++i) {
                EXPECT_NE(java.token->GetPKCS15DataObj(i)->label, Blob("gone!" + label));
            }
        });
}

// Deleting the first of three entries changes more of the directory than one command writes: pulled at any command,
// the card lists the other two.
TEST(PKCS15JCOPToken, KeepsTheOtherEntriesWhereTheCardIsPulledWhileAnEarlierOneIsDeleted) {
    JavaCard java;
    const auto label = [](const std::string& name) { return Blob(name + std::string(60, name[0])); };
    for (const char* name : {"first", "other", "third"}) java.token->WriteData(label(name), {}, Blob(name), false);
    const sim::Bytes filled = java.card.Snapshot();
    test::PullAtEveryCommand(
        java.card,
        [&] {
            java.card.Restore(filled);
            java.Reopen();
        },
        [&] { java.token->DeleteData(java.token->GetPKCS15DataObj(0)->valuePath()); },
        [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
            java.Reopen();
            std::set<Blob> labels;
            for (size_t i = 0; i < java.token->GetPKCS15DataObjCount(); ++i) {
                labels.insert(java.token->GetPKCS15DataObj(i)->label);
            }
            EXPECT_TRUE(labels.contains(label("other")));
            EXPECT_TRUE(labels.contains(label("third")));
        });
}

TEST(PKCS15JCOPToken, OverwritesNoKeyThatItCouldNotSee) {
    JavaCard java;
    java.token->GenerateKeyPairBySize(512);
    const sim::Bytes modulus = java.Application().Keys().at(1).rsa->modulus;

    for (const uint16_t unreadable : {kPrKdf, kOdf}) {
        const std::string select = "00a4020002" + blob2hex(short2blob(unreadable));
        // A card that fails is told at once; one that refuses the file opens without what it holds.
        java.card.InjectOn(select, sim::fault::Status(sw::MemoryFailure));
        EXPECT_THROW(test::OpenToken<PKCS15Token>(), std::exception);
        java.card.InjectOn(select, sim::fault::Status(sw::SecurityNotSatisfied));
        java.token = test::OpenToken<PKCS15Token>();
        EXPECT_EQ(java.token->GetTokenKeyCount(), 0u);
        EXPECT_THROW(java.token->GenerateKeyPairBySize(512), Exception);
        EXPECT_THROW(java.ImportSecretKey("AES", Blob(16), "s"), Exception);
        EXPECT_THROW(java.token->DeleteAll(), Exception);
        EXPECT_EQ(java.Application().Keys().at(1).rsa->modulus, modulus);
    }
}

TEST(PKCS15JCOPToken, SparesTheKeyOfADamagedObject) {
    JavaCard java;
    java.token->GenerateKeyPairBySize(512);
    const sim::Bytes modulus = java.Application().Keys().at(1).rsa->modulus;
    java.SetBody(kPrKdf, hex2blob("a7" + java.Body(kPrKdf).substr(2)));

    java.Reopen().GenerateKeyPairBySize(512);
    EXPECT_EQ(java.Application().Keys().at(1).rsa->modulus, modulus);
}

TEST(PKCS15BlockCipher, TakesExactlyOneBlockFromTheCardsAnswer) {
    JavaCard java;
    java.ImportSecretKey("DES", Blob(8, 0x01), "s");
    const PKCS15SecretKeyInfo info = KeyInfoOf(*java.token->GetPKCS15SecretKeyObj(0));
    const PKCS15BlockCipher unnamed(*java.token, info);
    const P15TokenBlockCipher named(*java.token, info);
    for (const IBlockCipher* cipher : std::initializer_list<const IBlockCipher*>{&unnamed, &named}) {
        for (const auto operation : {&IBlockCipher::Encrypt, &IBlockCipher::Decrypt}) {
            Blob buffer(9);
            const auto run = [&] { (cipher->*operation)(buffer.data(), buffer.data()); };
            java.card.InjectOn("802a", sim::fault::Cut(7));
            EXPECT_EQ(ErrorOf(run), "wrong response length");
            java.card.InjectOn("802a", sim::fault::Reply(sim::Hex("0102030405060708 ffff 9000")));
            run();
            EXPECT_EQ(blob2hex(buffer), "010203040506070800");
        }
    }
}

TEST(PKCS15JCOPToken, DoesNotTakeItsOwnNameForASecretKeyForAChangeOfTheCard) {
    JavaCard java;
    java.ImportSecretKey("DES", Blob(8, 0x01), "s");
    auto nameless = *java.token->GetPKCS15SecretKeyObj(0);
    nameless.iD.clear();
    java.SetBody(kSkdf, nameless.Export());

    java.Reopen().DeleteSecretKey(nameless.keyReference);
    EXPECT_THAT(java.Application().Keys(), IsEmpty());
}

TEST(PKCS15JCOPToken, SendsPrimesInPlainOnlyWithoutASecureChannel) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    const auto primeWasShown = [&](JavaCard& java) {
        java.ImportKeyPair(key, Named("key"));
        return java.card.CountCommands("80a5010340" + blob2hex(key.Number("rsa-factor1"))) != 0;
    };
    {
        JavaCard java;
        EXPECT_FALSE(primeWasShown(java));
        EXPECT_EQ(java.card.CountCommands("84a501"), 5u);
    }
    {
        JavaCard java;
        java.card.InjectOn("8050", sim::fault::Garble(), sim::Card::kForever);
        EXPECT_TRUE(primeWasShown(java));
    }
    for (const std::string_view chip :
         {sim::java::chip::kTarn, sim::java::chip::kInfineon, std::string_view("0073c84000009000")}) {
        JavaCard limited{{.historicalBytes = sim::Hex(chip)}};
        limited.card.ForgetCommands();
        EXPECT_TRUE(primeWasShown(limited)) << chip;
        EXPECT_EQ(limited.card.CountCommands("8050"), 0u) << chip;
    }
}

// The applet of the J-IDMark card takes the exponent 65537 as given.
TEST(PKCS15JCOPToken, SendsNoPublicExponentToTheJIdMark) {
    constexpr std::string_view kJIdMark = "804100574a2d49444d3634837f9000";
    for (const auto& [historicalBytes, exponents] :
         {std::pair{sim::java::chip::kJcop41, 1u}, std::pair{kJIdMark, 0u}}) {
        JavaCard java({.historicalBytes = sim::Hex(historicalBytes)});
        java.card.ForgetCommands();
        java.ImportKeyPair(test::SmallKey(), Named("key", "k"));
        EXPECT_EQ(java.card.CountCommands("80a50101"), exponents) << historicalBytes;
        const Blob signature = Algorithm(*java.token->FindTokenKey(Blob("k")), AlgorithmMode::Sign).Process(Blob("m"));
        EXPECT_TRUE(test::SmallKey().Verifies("SHA1", Blob("m"), signature));
    }
}

TEST(PKCS15JCOPToken, RefusesKeysThatTheAppletCannotTakeBeforeAnyCommand) {
    JavaCard java;
    java.card.ForgetCommands();
    for (const size_t bits : {511, 2049}) {
        EXPECT_EQ(ErrorOf([&] { java.token->GenerateKeyPairBySize(bits); }), "Import key pair failed: bad key size");
    }
    const auto p256 = OnCurve("06082a8648ce3d030107");
    EXPECT_EQ(ErrorOf([&] { java.Token().GenerateECCKeyPair({}, p256, 192); }), "bad key size");
    EXPECT_EQ(ErrorOf([&] { java.ImportSecretKey("DES", Blob(7), "s"); }), "wrong key size");
    EXPECT_EQ(ErrorOf([&] { java.ImportSecretKey("TripleDES", Blob(24), "s"); }), "key size not supported");
    EXPECT_EQ(ErrorOf([&] { java.ImportSecretKey("RC2", Blob(8), "s"); }), "algorithm not supported");
    EXPECT_THAT(java.card.Commands(), IsEmpty());
}

TEST(PKCS15JCOPToken, SignsOnTheCurveThatWasAskedFor) {
    JavaCard java;
    ASSERT_TRUE(java.token->GetCardFlag());
    java.Token().GenerateECCKeyPair({}, OnCurve("06052b81040008"), 192);  // secp160r1
    java.token->GenerateECCKeyPair(192);

    java.Reopen();
    size_t index = 0;
    for (const int32_t bits : {160, 192}) {
        auto& key = dynamic_cast<PKCS15TokenKey&>(java.token->GetTokenKey(index++));
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), bits);
        EXPECT_EQ(key.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::PrivateEC));
        const auto peer = test::PublicHalfOf(key);
        const Blob signature = Algorithm(key, AlgorithmMode::Sign).Process(Digest("SHA1", Blob("m")));
        EXPECT_TRUE(peer.Verifies("SHA1", Blob("m"), signature));
    }

    constexpr StatusWord kNoSuchAlgorithm = 0x6AA8;
    for (const StatusWord refusal : {sw::FunctionNotSupported, kNoSuchAlgorithm}) {
        ASSERT_TRUE(java.Reopen().GetCardFlag());
        java.card.InjectOn("80a1", sim::fault::Status(refusal));
        EXPECT_EQ(ErrorOf([&] { java.token->GenerateECCKeyPair(192); }), "Generate key pair failed");
        EXPECT_FALSE(java.token->GetCardFlag()) << std::hex << refusal;
    }
}

TEST(PKCS15JCOPToken, GetsBackToItsAppletAndItsLoginAfterAReset) {
    JavaCard java;
    const OpenSslKey peer = OpenSslKey::Rsa(1024);
    java.ImportKeyPair(peer, Named("key", "k"));
    PKCS15TokenKey& key = *java.token->FindTokenKey(Blob("k"));
    key.SetParam(KeyParam::Pin, Blob(test::kUserPin));

    java.token->GetCardAccess().ResetCard();
    EXPECT_TRUE(peer.Verifies("SHA1", Blob("m"), Algorithm(key, AlgorithmMode::Sign).Process(Blob("m"))));

    java.Token().GetJavaCardOS().SelectCardManager();
    java.token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_THROW(java.token->VerifyUserPin(Blob("123")), PinLenRangeException);

    java.card.InjectOn("80a3", sim::fault::Status(0x6d00));
    EXPECT_EQ(test::CardErrorOf([&] { java.token->ResetSecurityState(); }),
              "ResetSecurityState failed, JavaCardzrProfileToken::ResetSecurityState, 6d00");
}

TEST(PKCS15JCOPToken, FallsBackToTheCertificateForThePublicKey) {
    JavaCard java;
    const OpenSslKey peer = OpenSslKey::Rsa(1024);
    const Blob certificate = peer.Certificate("key");
    java.ImportKeyPair(peer, Named("key", "K"));
    EXPECT_EQ(java.token->GetKeyObjectID(*java.token->GetPKCS15PrKeyObj(0)), Blob("key"));
    java.token->WriteCertificate(certificate, Blob("K"), {});

    java.Reopen();
    java.card.InjectOn("80a2", sim::fault::Cut(0));
    EXPECT_EQ(java.token->GetTokenKey(0).GetBlobParam(KeyParam::Modulus), peer.SignedNumber("n"));
    EXPECT_EQ(java.token->GetKeyObjectID(*java.token->GetPKCS15PrKeyObj(0)), PKCS15Token::HashToHexID(certificate));
}

TEST(PKCS15JCOPToken, TakesTheUsualExponentWhenTheAppletTellsNone) {
    JavaCard java;
    java.ImportKeyPair(test::SmallKey(), Named("key", "K"));

    java.Reopen();
    java.card.InjectOn("80a2010200", sim::fault::Reply(sim::Hex("9000")));
    const IKey& key = java.token->GetTokenKey(0);
    EXPECT_EQ(blob2hex(key.GetBlobParam(KeyParam::PublicKey)), "010001");
    EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), test::SmallKey().SignedNumber("n"));

    // A modulus too long for one answer comes through the applet's long answers.
    JavaCard wide;
    const OpenSslKey large = OpenSslKey::Rsa(2048);
    wide.ImportKeyPair(large, Named("large", "L"));
    EXPECT_EQ(wide.Reopen().GetTokenKey(0).GetBlobParam(KeyParam::Modulus), large.SignedNumber("n"));
}

TEST(PKCS15JCOPToken, TakesAnEmptyPinFromThePinPad) {
    JavaCard java;
    java.token.reset();
    test::SimulatedReader withPad(sim::PinPad::Mode::Direct);
    withPad.Insert(sim::java::MakeBlankCard(Jcop())).Restore(java.card.Snapshot());

    const auto token = test::OpenToken<PKCS15Token>();
    withPad.Pad().Type("000000");
    EXPECT_THROW(token->VerifyUserPin({}), InvalidPinException);
    withPad.Pad().Type(std::string(test::kUserPin));
    token->VerifyUserPin({});
    token->WriteData(Blob("needs the login"), {}, Blob("1"), true);
}

// The base class is for cards that keep their keys in files. A data object stands in for the public key's.
TEST(PKCS15TokenKey, ReadsItsPublicKeyFromAFileAndChoosesItsKeyFile) {
    JavaCard java;
    const OpenSslKey peer = OpenSslKey::Rsa(1024);
    const BERCoder numbers = ber::Sequence(BERCoder(tag::Integer, peer.Number("n")), ber::Integer(3));
    java.token->WriteData({}, {}, numbers.Export(), false);
    PKCS15PrivateKeyObject publicKey;
    publicKey.iD = Blob("k");
    publicKey.path().efidOrPath = java.token->GetPKCS15DataObj(0)->valuePath();
    java.SetBody(kPuKdf, publicKey.Export());

    PKCS15TokenKey key(java.Reopen(), {.reference = 0x07, .path = publicKey.valuePath(), .iD = publicKey.iD});
    EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), peer.SignedNumber("n"));
    EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey), Blob{0x03});

    java.card.InjectOn("002203", sim::fault::Status(sw::Ok));
    EXPECT_EQ(ErrorOf([&] { key.ManageSecurityEnvironment(key_usage::Decrypt); }), "MSE failure (Mode SET)");
    const auto& sent = java.card.Commands();
    EXPECT_THAT(std::vector(sent.end() - 3, sent.end()),
                testing::ElementsAre("00a40200024401", "00220301", "002201b803840107"));

    java.card.ClearFaults();
    java.card.InjectOn("00220301", sim::fault::Status(0x6A88));
    EXPECT_EQ(test::CardErrorOf([&] { key.ManageSecurityEnvironment(key_usage::Sign); }),
              "MSE failure (Mode RESTORE), , 6a88");
}

// A label naming "SO" or "PUK", in capitals, makes the security officer's PIN. Without a maximum length the stored
// length bounds a PIN.
TEST(PKCS15JCOPToken, TellsItsPinsApartByTheirLabels) {
    JavaCard java;
    PKCS15AuthODF aodf;
    aodf.Import(Blob(java.File(kAodf)));
    const auto objects = aodf.GetObjects();
    ASSERT_EQ(objects.size(), 2u);
    objects[0]->label = Blob("Solo");
    objects[0]->GetPinAttributes()->maxLength.clear();
    objects[0]->GetPinAttributes()->storedLength = {0x08};
    objects[1]->label = Blob("PUK");
    const Blob changed = aodf.Export();
    java.File(kAodf).assign(changed.begin(), changed.end());

    java.Reopen();
    EXPECT_EQ(java.token->GetUserPinLengths(), (SizeRange{4, 8}));
    java.token->VerifyUserPin(Blob(test::kUserPin));
    java.token->VerifySOPin(Blob(test::kSoPin));
}

// The card manager answers so when another program has selected it meanwhile.
TEST(PKCS15JCOPToken, SelectsItsAppletAgainWhenTheMasterFileIsNotFoundForALogin) {
    JavaCard java;
    java.card.ForgetCommands();
    java.card.InjectOn("00a4000c023f00", sim::fault::Status(sw::IncorrectP1P2));
    java.token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_EQ(java.card.CountCommands("00a4040008d276000098000000"), 1u);
    java.token->WriteData(Blob("needs the login"), {}, Blob("1"), true);
}

/// Marks every PIN in the card's AODF as one that must be changed.
void MarkPinsForChange(JavaCard& java) {
    PKCS15AuthODF aodf;
    aodf.Import(Blob(java.File(kAodf)));
    for (const auto& object : aodf.GetObjects()) object->GetPinAttributes()->lastPinChange = Blob("00000000000000Z");
    const Blob marked = aodf.Export();
    java.File(kAodf).assign(marked.begin(), marked.end());
}

/// Gives the user PIN a label that makes the AODF longer than one command.
void LengthenTheUserPinLabel(JavaCard& java) {
    PKCS15AuthODF aodf;
    aodf.Import(Blob(java.File(kAodf)));
    aodf.GetObjects()[0]->label = Blob(std::string(200, 'u'));
    const Blob longer = aodf.Export();
    java.File(kAodf).assign(longer.begin(), longer.end());
}

TEST(PKCS15JCOPToken, RecordsThatAPinHasBeenChanged) {
    JavaCard java;
    MarkPinsForChange(java);

    EXPECT_TRUE(java.Reopen().MustChangeUserPin());
    java.token->SetUserPinChanged();
    EXPECT_FALSE(java.Reopen().MustChangeUserPin());
    EXPECT_TRUE(java.token->MustChangeSOPin());
}

// The token says what the card holds: a change that the card did not record is still asked for.
TEST(PKCS15JCOPToken, StillAsksForAPinChangeThatTheCardFailedToRecord) {
    JavaCard java;
    MarkPinsForChange(java);
    java.Reopen();
    java.card.InjectOn("00d6", sim::fault::Status(sw::MemoryFailure));
    EXPECT_EQ(test::CardErrorOf([&] { java.token->SetUserPinChanged(); }),
              "update binary error, SCardOS::UpdateBinary, 6581");
    EXPECT_TRUE(java.token->MustChangeUserPin());
    EXPECT_TRUE(java.Reopen().MustChangeUserPin());
}

// The AODF is longer than one command, but only the time of the change is written, in one: a card that fails it or is
// pulled holds the old PIN objects or the new ones, and the change is still asked for.
TEST(PKCS15JCOPToken, HoldsItsPinObjectsOldOrNewWhenTheCardFailsAPieceOfTheRecordedChange) {
    JavaCard java;
    MarkPinsForChange(java);
    LengthenTheUserPinLabel(java);
    const sim::Bytes marked = java.card.Snapshot();
    java.Reopen();
    java.card.ForgetCommands();
    java.token->SetUserPinChanged();
    ASSERT_GT(java.File(kAodf).size(), pkcs15::kOneCommandWrite);
    EXPECT_EQ(java.card.CountCommands("00d6"), 1u);

    for (const test::Failure& failure : test::Failures()) {
        const auto begin = [&] {
            java.card.Restore(marked);
            java.Reopen();
        };
        test::FailAtEveryCommand(
            java.card, failure, begin, [&] { java.token->SetUserPinChanged(); },
            [&](bool succeeded, const std::string&) {
                EXPECT_EQ(java.token->MustChangeUserPin(), !succeeded);
                ASSERT_EQ(ErrorOf([&] { java.Reopen(); }), "no error");
                EXPECT_EQ(java.token->GetUserPinLengths(), (SizeRange{4, 10}));
                EXPECT_EQ(java.token->MustChangeUserPin(), !succeeded);
                EXPECT_TRUE(java.token->MustChangeSOPin());
            },
            [&](const std::string&) { return std::to_string(java.token->MustChangeUserPin()); },
            [&] {
                return test::RunAgain{[&] {
                                          java.Reopen();
                                          java.token->SetUserPinChanged();
                                      },
                                      [&] {
                                          java.Reopen();
                                          EXPECT_FALSE(java.token->MustChangeUserPin());
                                          EXPECT_TRUE(java.token->MustChangeSOPin());
                                          EXPECT_EQ(java.token->GetUserPinLengths(), (SizeRange{4, 10}));
                                      }};
            });
    }
}

// A read of the old AODF that ends short could not put back what the write covers beyond it: nothing is written.
TEST(PKCS15JCOPToken, RecordsNoPinChangeInAnAodfThatItReadsShort) {
    JavaCard java;
    MarkPinsForChange(java);
    LengthenTheUserPinLabel(java);
    const sim::Bytes marked = java.File(kAodf);
    java.Reopen();
    // The second piece of the read answers success with no data, and the last piece of the write fails.
    java.card.InjectOn("00b0007f", sim::fault::Cut(0));
    java.card.InjectOn("00d600fe", sim::fault::Status(sw::MemoryFailure));
    EXPECT_NE(ErrorOf([&] { java.token->SetUserPinChanged(); }), "no error");
    java.card.ClearFaults();
    EXPECT_TRUE(java.token->MustChangeUserPin());
    EXPECT_EQ(java.File(kAodf), marked);
}

}  // namespace
}  // namespace tul
