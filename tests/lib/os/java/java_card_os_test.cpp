#include "lib/os/java/java_card_os.h"

#include "lib/core/key.h"
#include "lib/crypto/emsa/emsa.h"
#include "tests/lib/os/java/java_card_fixture.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using sim::Hex;
using test::ErrorOf;
using test::JavaCardRig;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kSelectPkcs15[] = "00a404000ca000000063504b";

TEST(JavaCardOS, KnowsItsChipFromTheHistoricalBytesAlone) {
    const struct {
        const char* historicalBytes;
        int32_t type;
        const char* name;
        SizeRange keySizes;
    } cases[] = {
        {"80318065b0831140c883009000", 48, "GemXpresso Pro R3.2 64K", {512, 2048}},
        {"0073C84000009000", 89, "DRVT JCOP 31", {512, 2048}},
        {"80621151", 80, "Setec SetCard+ 64K", {512, 1024}},
        {"8062115100", 0, "unknown java card", {512, 2048}},
        {"494465616c", 90, "Sagem Orga IAS ECC", {1024, 2048}},
        {"0031c06477e91000019000", 81, "Cosmo V5.4", {1024, 1024}},
        {"0031c064b0fc1000019000", 83, "Oberthur ID-one Cosmo V7.0", {1024, 2048}},
        {"534653452d43583332322d56180308", 66, "Giesecke & Devrient Sm@rtCafe Expert 2.0", {512, 1024}},
        {"80318066409093060f1583019000", 33, "Infineon JCX36 jTOP15", {512, 1024}},
        {"0073c840100090", 64, "Giesecke & Devrient Sm@rtCafe Expert 2.1", {512, 2048}},
        {"0073c84010009000", 64, "Giesecke & Devrient Sm@rtCafe Expert 2.1", {512, 2048}},
    };
    for (const auto& row : cases) {
        JavaCardRig rig({Hex(row.historicalBytes)});
        EXPECT_EQ(rig.os.GetCardType(), row.type);
        EXPECT_EQ(rig.os.GetName(), row.name);
        EXPECT_EQ(rig.os.GetRSAKeySizeRange(), row.keySizes);
        const bool endsAt1024 = row.type == 80 || row.type == 66 || row.type == 33;
        EXPECT_EQ(ErrorOf([&] { rig.os.CheckRSAkeySize(1025); }), endsAt1024 ? "bad key size" : "no error");
        EXPECT_THAT(rig.card.Commands(), IsEmpty());
    }
}

TEST(JavaCardOS, LearnsTheAidOfAnUnusualCardManager) {
    JavaCardRig rig({.managerAid = Hex("a0000001510000")});
    rig.os.SelectCardManager();
    rig.card.ForgetCommands();
    rig.os.SelectCardManager();
    EXPECT_THAT(rig.card.Commands(), ElementsAre("00a4040007a0000001510000"));

    // A card that takes no selection without an AID in the usual way is asked in the quiet way.
    JavaCardRig quiet({.managerAid = Hex("a0000001510000")});
    quiet.Answer("00a4040000", "6a86");
    EXPECT_EQ(ErrorOf([&] { quiet.os.SelectCardManager(); }), "error select application");
    EXPECT_EQ(quiet.card.Commands().back(), "00a4040c00");

    JavaCardRig gemalto(sim::java::Profile::Gemalto());
    gemalto.os.SelectCardManager();
    EXPECT_THAT(gemalto.card.Commands(), ElementsAre("00a4040008a000000018434d00"));
    JavaCardRig cardLogix(
        {.historicalBytes = Hex("8025a0000000685319000173c82113"), .managerAid = Hex("a0000001510000")});
    cardLogix.os.SelectCardManager();
    EXPECT_THAT(cardLogix.card.Commands(), ElementsAre("00a4040007a0000001510000"));
}

TEST(JavaCardOS, ReadsAndWritesFilesUnderBothProtocols) {
    for (const auto protocol : {sim::Protocol::T0, sim::Protocol::T1}) {
        JavaCardRig rig({.protocol = protocol});
        rig.os.Install_PKCS15(rig.Parameters());
        Blob content(600);
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i % 251);
        rig.os.CreateEF(0x1234, 600, true);
        rig.os.UpdateBinary(0x1234, content, 0);

        EXPECT_EQ(rig.os.GetFileSize(hex2blob("1234")), 600);
        EXPECT_EQ(rig.os.ReadEF(0x1234), content);
        rig.card.ForgetCommands();
        EXPECT_EQ(rig.os.ReadBinaryPart(hex2blob("3f0050151234"), 10, 300), content.slice(10, 300));
        EXPECT_THAT(rig.Excerpts("00b0", 4, 6), ElementsAre("000a7f", "00897f", "01082e"));
        EXPECT_EQ(ErrorOf([&] { rig.os.CreateEF(0x1235, 30000, false); }), "not enough memory.");

        rig.os.ResetAppletState({});
        rig.os.GetCardAccess().ResetCard();
        ASSERT_TRUE(rig.os.HasPKCS15Profile());
        EXPECT_EQ(ErrorOf([&] { rig.os.ReadEF(0x1234); }), "error read binary");
    }
}

TEST(JavaCardOS, SelectsAnotherWayIfTheCardRefusesTheParameters) {
    JavaCardRig rig;
    for (const char* refused : {"00a40404", "00a40400", "00a40200"}) rig.Answer(refused, "6a86");
    for (const char* accepted : {"00a4040c", "00a40204"}) rig.Answer(accepted, "9001");
    rig.os.SelectApplication(hex2blob("a00102"));
    rig.os.SelectFile(SelectType::EF, 0x4401);
    EXPECT_THAT(rig.Excerpts("00a4", 4, 4), ElementsAre("0404", "0400", "040c", "0200", "0204"));

    // A DF is selected in one way only, 61xx is an answer, and an AID alone asks for none.
    JavaCardRig other;
    other.Answer("00a40100", "6a86");
    other.Answer("00a40400", "6110");
    other.Answer("00a4040c", "9000");
    EXPECT_EQ(ErrorOf([&] { other.os.SelectFile(SelectType::DF, 0x5015); }), "error select file");
    other.os.SelectApp(hex2blob("a00102"));
    other.os.SelectFile(SelectType::Application, hex2blob("a00102"));
    EXPECT_EQ(ErrorOf([&] { other.os.SelectFile(SelectType::EF, Blob()); }), "error select file");
    EXPECT_THAT(other.Excerpts("00a4", 4, 4), ElementsAre("0100", "0400", "040c"));
}

TEST(JavaCardOS, SignsWithA2048BitKeyThroughTheLongCommands) {
    JavaCardRig rig;
    rig.os.Install_PKCS15(rig.Parameters());
    const sim::RsaKey rsa = sim::RsaKey::Generate(2048);
    rig.card.InstalledApplet("d276000098000000").Keys()[1] = {.rsa = rsa, .use = sim::Access::Always()};
    Key publicKey("RSA");
    publicKey.SetParam(KeyParam::Modulus, Blob{0} + Blob(rsa.modulus));
    publicKey.SetParam(KeyParam::PublicKey, Blob(rsa.exponent));

    const auto encoder = EMSAReg::CreateEMSAAlg("PKCS1V1_5EMSA");
    encoder->SetParam(KeyParam::Modulus, publicKey.GetBlobParam(KeyParam::Modulus));
    encoder->Write(AsBytes("message"));
    encoder->Finalize();
    rig.os.Send(hex2blob("0022f1b6"), hex2blob("840101"));
    Algorithm verifier(publicKey, AlgorithmMode::Verify, rig.os.ComputeDigitalSignature(*encoder));
    verifier.Write(AsBytes("message"));
    verifier.Finalize();

    EXPECT_EQ(verifier.GetStatus(), AlgorithmStatus::Verified);
    EXPECT_THAT(rig.Excerpts("80aa", 4, 6), ElementsAre("000070", "000070", "800027"));
}

TEST(JavaCardOS, CutsLongDataAtTheRightPlaces) {
    JavaCardRig rig;
    for (const char* accepted : {"002a", "102a", "80aa"}) rig.Answer(accepted, "9000");
    rig.Answer("80ab", "aabb6282");
    rig.os.Decipher(Blob(249));
    EXPECT_EQ(rig.os.Decipher(Blob(336 - 7)), Blob());
    rig.os.ComputeECDigitalSignature(Blob(498));
    EXPECT_THAT(rig.Excerpts("", 0, 10), ElementsAre("002a8086f9", "80aa000070", "80aa000070", "80aa800070", "80ab0000",
                                                     "102a9e9af9", "002a9e9af9"));
    rig.card.ForgetCommands();
    rig.os.Decipher(Blob(250));
    EXPECT_THAT(rig.Excerpts("", 0, 10), ElementsAre("80aa000070", "80aa000070", "80aa800021", "80ab0000"));

    const std::pair<const char*, const char*> kCreateRefusals[] = {
        {"6581", "error create EF. Perhaps memory corrupted"},
        {"6f00", "error create EF. Perhaps memory corrupted"},
        {"6a84", "not enough memory."},
        {"6700", "not enough memory."},
        {"6a89", "error create EF. Perhaps not enough memory"}};
    for (const auto& [status, error] : kCreateRefusals) {
        rig.card.InjectOn("00e0", sim::fault::Reply(Hex(status)));
        EXPECT_EQ(ErrorOf([&] { rig.os.CreateEF(0x1234, 10, false); }), error) << status;
    }
}

// An applet that refuses the question does not tell its free memory; a card that fails it, or is pulled, is told of.
TEST(JavaCardOS, TellsACardThatFailsTheQuestionForItsFreeMemory) {
    JavaCardRig refusing;
    refusing.Answer("80a7", "6d00");
    EXPECT_EQ(refusing.os.GetFreeMemory(), -1);
    for (const test::Failure& failure : test::Failures()) {
        JavaCardRig rig;
        rig.card.InjectOn("80a7", failure.Fault());
        EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.GetFreeMemory(); }), "device failure") << failure.name;
    }
}

TEST(JavaCardOS, OutlastsShortAndEndlessAnswers) {
    JavaCardRig rig;
    rig.Answer("80ab", "009000");
    EXPECT_EQ(ErrorOf([&] { rig.os.GetResponseX(); }), "return the extended response failed");
    rig.Answer("80f2", "07a0009000");
    EXPECT_EQ(rig.os.ListApplets(), Blob());
    rig.Answer("80a7", "019000");
    EXPECT_EQ(rig.os.GetFreeMemory(), -1);
    rig.card.InjectOn("80ca", sim::fault::Cut(20));
    EXPECT_EQ(rig.os.GetSerialNumber(), Blob());
    rig.Answer("00a4", "6f058102019000");
    EXPECT_EQ(rig.os.GetFileSize(hex2blob("4401")), -1);
    rig.Answer("00b0", "9000");
    EXPECT_EQ(rig.os.ReadBinaryPart(0x4401, 0, 10), Blob());
}

TEST(JavaCardOS, DetectsAppletsOfOtherMakersAndErasesTheRightPackage) {
    const struct {
        std::vector<const char*> accepted;
        TokenProfileType profile;
        const char* package;
    } cases[] = {
        {{"00a4040008a000000063000000", "80a70001", kSelectPkcs15}, TokenProfileType::FinEID, "a000000063"},
        {{kSelectPkcs15}, TokenProfileType::PKCS15AET, "a00000006302"},
        {{"00a404000ca0000000180a"}, TokenProfileType::GemSafe, "d276000098"},
        {{"00a404000df14e"}, TokenProfileType::RaakMiniDriver, "f14e45544944535953434e47"},
        {{"00a404000ba000000308"}, TokenProfileType::PIV, "a000000308"},
        {{"00a4040007a0000000790300", "8056"}, TokenProfileType::ActivIdentity, "d276000098"},
        // Of two applets, the one asked for first.
        {{"00a404000ba000000308", "00a404000df14e"}, TokenProfileType::RaakMiniDriver, "f14e45544944535953434e47"},
        {{"00a404000ca0000000180a", kSelectPkcs15}, TokenProfileType::PKCS15AET, "a00000006302"},
        {{"00a404040ee828", "00a40204", "00b0"}, TokenProfileType::IAS, "a00000007701"},
    };
    for (const auto& row : cases) {
        JavaCardRig rig;
        for (const char* command : row.accepted) rig.Answer(command, "9000");
        EXPECT_EQ(rig.os.GetTokenProfileType(), row.profile);

        rig.Answer("80e40080", "9000");
        // The AET applet has no card PIN to verify.
        rig.os.Erase_Profile(row.profile == TokenProfileType::PKCS15AET ? Blob("12345678") : Blob());
        EXPECT_THAT(rig.Excerpts("80e4", 14, 100), ElementsAre(row.package));
        // No PIN is presented: the empty VERIFY by which a PIV applet tells whether it has its PIN carries none.
        EXPECT_EQ(rig.card.CountCommands("0020") - rig.card.CountCommands("00200080"), 0u);
    }

    // An applet of that name that does not know the ActivIdentity command is another one.
    JavaCardRig other;
    other.Answer("00a4040007a0000000790300", "9000");
    other.Answer("8056", "6d00");
    EXPECT_FALSE(other.os.IsActivIdentityApplet());
}

TEST(JavaCardOS, TellsTheAetAppletFromOtherPkcs15Applications) {
    JavaCardRig rig;
    rig.Answer(kSelectPkcs15, "9000");
    rig.Answer("00ca0102", "6d00");
    rig.Answer("803a", "6d00");
    EXPECT_TRUE(rig.os.HasForeignPKCS15());
    rig.Answer("80f60000", "9000");
    EXPECT_TRUE(rig.os.HasAETProfile());
    EXPECT_FALSE(rig.os.HasForeignPKCS15());

    // An applet that knows the first instruction is another one.
    rig.card.ClearFaults();
    rig.Answer(kSelectPkcs15, "9000");
    rig.Answer("00ca0102", "6a86");
    rig.Answer("803a", "6d00");
    rig.Answer("80f60000", "9000");
    EXPECT_FALSE(rig.os.HasAETProfile());
}

TEST(JavaCardOS, SearchesEfDirForTheIasApplicationOnce) {
    JavaCardRig rig;
    rig.Answer("00a40204", "9000");
    // Another application, a filler, the usual one, and a template that passes the end.
    rig.Answer("00b0", "61054f03a0010200610e4f0ce828bd080fd250000004030161204f10a06282");
    EXPECT_EQ(ErrorOf([&] { rig.os.GetAIDofIAS(); }), "AID not found");

    rig.Answer("00a40404", "9000");
    EXPECT_EQ(rig.os.GetAIDofIAS(), hex2blob("e828bd080fd2500000040301"));
    rig.card.ForgetCommands();
    rig.os.GetAIDofIAS();
    EXPECT_THAT(rig.card.Commands(), IsEmpty());
}

TEST(JavaCardOS, NewHistoricalBytesShowInsideTheTransaction) {
    JavaCardRig rig;
    rig.os.Install_PKCS15(rig.Parameters());
    const JavaCardOS::Guard guard(rig.os);
    rig.os.SetHistoricalBytes(Blob("new"));
    EXPECT_EQ(rig.os.GetCardAccess().GetSlot().GetHistoricalBytes(), Blob("new"));
    EXPECT_EQ(rig.reader.TransactionDepth(), 1u);

    // A refusal is the end of it, and FinEID's own bytes are not kept to be given back.
    rig.card.InjectOn("80ad", sim::fault::Status(sw::ConditionsNotSatisfied));
    rig.card.ForgetCommands();
    rig.os.SetHistoricalBytes(Blob("other"));
    rig.os.WriteATRFile(hex2blob("806201515646696e454944"));
    EXPECT_THAT(rig.card.Commands(), ElementsAre(testing::StartsWith("80ad")));
    EXPECT_EQ(rig.os.GetCardAccess().GetSlot().GetHistoricalBytes(), Blob("new"));
}

TEST(JavaCardOS, ReadsNoCopyOfTheHistoricalBytesOnlyWhereTheCardSaysThatItHasNone) {
    JavaCardRig rig;
    rig.os.Install_PKCS15(rig.Parameters());
    rig.card.InjectOn("00a4", sim::fault::Status(sw::FileNotFound));
    EXPECT_EQ(test::DeviceFailureOf([&] { EXPECT_TRUE(rig.os.ReadATRFile().empty()); }), "no error");
    // A card that fails, or has gone, may hold a copy: the pull comes last.
    for (const auto& [name, fault] : test::CardFaults()) {
        rig.card.InjectOn("00a4", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.ReadATRFile(); }), "device failure") << name;
    }
}

TEST(JavaCardOS, KeepsNoCopyOfTheHistoricalBytesOnlyWhereTheCardRefusesIt) {
    const Blob own = hex2blob("0102030405");
    JavaCardRig refusing;
    refusing.os.Install_PKCS15(refusing.Parameters());
    refusing.card.InjectOn("00e0", sim::fault::Status(sw::NotEnoughMemory));
    EXPECT_EQ(test::DeviceFailureOf([&] { refusing.os.WriteATRFile(own); }), "no error");
    // A card that fails the file's making or its bytes may hold it in part.
    for (const char* command : {"00e0", "00d6"}) {
        for (const auto& [name, fault] : test::CardFaults()) {
            SCOPED_TRACE(testing::Message() << command << " " << name);
            JavaCardRig rig;
            rig.os.Install_PKCS15(rig.Parameters());
            rig.card.InjectOn(command, fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.WriteATRFile(own); }), "device failure");
        }
    }
}

// A card PIN that the card refuses stops an erasure, but for an applet that has no file system yet, and so no PIN: a
// card that fails (65xx, 6Fxx), or goes, while the erasure asks that is told as such, not as a wrong card PIN.
TEST(JavaCardOS, TellsACardThatFailsWhileTheErasureAsksWhetherTheAppletHasItsFileSystem) {
    const auto erase = [](JavaCardRig& rig, std::optional<std::pair<size_t, sim::Fault>> fault = {}) {
        rig.os.Install_PKCS15(rig.Parameters());
        rig.card.ForgetCommands();
        if (fault) rig.card.InjectAfter(fault->first, fault->second);
        return test::DeviceFailureOf([&] { rig.os.Erase_Profile(Blob("wrong")); });
    };
    JavaCardRig healthy;
    EXPECT_EQ(erase(healthy), "verify cardpin failure");
    const std::vector<std::string> sent = healthy.card.Commands();
    const auto verify = std::ranges::find_if(sent, [](const std::string& c) { return c.starts_with("00200073"); });
    ASSERT_NE(verify, sent.end());
    // The questions that follow the refused card PIN: the applet's selection, its version and its MF.
    for (auto question = verify + 1; question != sent.end(); ++question) {
        for (const auto& [name, fault] : test::CardFaults()) {
            SCOPED_TRACE(testing::Message() << *question << " " << name);
            JavaCardRig rig;
            EXPECT_EQ(erase(rig, std::pair{static_cast<size_t>(question - sent.begin()), fault}), "device failure");
        }
    }
}

// The installation replaces the applet's token information and PIN objects by its own. A card that refuses to delete
// one keeps the applet's; one that fails the deletion, or has gone, has not said so, and the installation is not done.
TEST(JavaCardOS, TellsACardThatFailsTheReplacementOfAFileOfItsPkcs15Profile) {
    // The deletion of the token information, and the selection of the PIN objects before they are read.
    for (const char* command : {"00e4", "00a40200024408"}) {
        for (const auto& [name, fault] : test::CardFaults()) {
            SCOPED_TRACE(testing::Message() << command << " " << name);
            JavaCardRig rig;
            rig.card.InjectOn(command, fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.Install_PKCS15(rig.Parameters()); }), "device failure");
        }
    }
    JavaCardRig refusing;
    refusing.card.InjectOn("00e4", sim::fault::Status(sw::ConditionsNotSatisfied));
    EXPECT_EQ(test::DeviceFailureOf([&] { refusing.os.Install_PKCS15(refusing.Parameters()); }), "no error");
    // Nor is one that keeps the old file of the PIN objects, once the ODF names their new one.
    JavaCardRig keeping;
    keeping.card.InjectOn("00e40000024408", sim::fault::Status(sw::ConditionsNotSatisfied));
    EXPECT_EQ(test::DeviceFailureOf([&] { keeping.os.Install_PKCS15(keeping.Parameters()); }), "no error");
    // The new file of the PIN objects, after that of the token information: a card that refuses it keeps the
    // applet's, which the ODF still names; one that fails it, or has gone, is told.
    JavaCardRig full;
    full.card.InjectOn("00e0", test::AtSecond(sim::fault::Status(sw::NotEnoughMemory)), 2);
    EXPECT_EQ(test::DeviceFailureOf([&] { full.os.Install_PKCS15(full.Parameters()); }), "no error");
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        JavaCardRig rig;
        rig.card.InjectOn("00e0", test::AtSecond(fault), 2);
        EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.Install_PKCS15(rig.Parameters()); }), "device failure");
    }
}

}  // namespace
}  // namespace tul
