#include <filesystem>

#include "lib/cards/encoding/info_records.h"
#include "lib/pkcs15/model/directory.h"
#include "lib/pkcs15/model/odf.h"
#include "lib/pkcs15/model/token_info.h"
#include "tests/lib/os/java/java_card_fixture.h"
#include "tests/support/card_faults.h"

namespace tul {
namespace {

using sim::Hex;
using sim::java::Profile;
using test::ErrorOf;
using test::JavaCardRig;
using testing::ElementsAre;
using testing::HasSubstr;
namespace chip = sim::java::chip;

using Installer = void (JavaCardOS::*)(const JavaProfileParameters&);
constexpr Installer kAllInstallers[] = {&JavaCardOS::Install_zrProfile, &JavaCardOS::Install_zrProfile2,
                                        &JavaCardOS::Install_PKCS15, &JavaCardOS::Install_PKCS15_Infineon,
                                        &JavaCardOS::Install_PKCS15Generic};

std::string Install(JavaCardRig& rig, Installer installer,
                    const JavaProfileParameters& parameters = JavaCardRig::Parameters()) {
    return ErrorOf([&] { (rig.os.*installer)(parameters); });
}

std::vector<std::string> SizesTried(const JavaCardRig& rig) {
    return rig.Excerpts("80a8", 10, 4);
}

PKCS15TokenInfo ReadTokenInfo(JavaCardOS& os) {
    EXPECT_TRUE(os.HasPKCS15Profile());
    PKCS15TokenInfo info;
    info.Import(os.ReadBinary(0x5032));
    return info;
}

/// The PIN directory, where the ODF names it.
PKCS15AuthODF ReadPinDirectory(JavaCardOS& os) {
    EXPECT_TRUE(os.HasPKCS15Profile());
    PKCS15ODF odf;
    odf.Import(os.ReadBinary(0x5031));
    PKCS15AuthODF pins;
    pins.Import(os.ReadBinary(odf.GetEntry(DirectoryKind::AODF).path.efidOrPath));
    return pins;
}

TEST(JavaInstallation, EachChipGetsItsImageManufacturerAndLabel) {
    const struct {
        Profile card;
        Installer installer;
        size_t loads;
        const char* manufacturer;
        const char* label;
    } cases[] = {
        {{}, &JavaCardOS::Install_PKCS15, 98, "DRVT", "TarnPKCS15 profile"},
        {{.loadsCap22 = false}, &JavaCardOS::Install_PKCS15, 1 + 95, "DRVT", "TarnPKCS15 profile"},
        {{Hex(chip::kJcop41)}, &JavaCardOS::Install_PKCS15, 51, "IBM", "JCOP41PKCS15 profile"},
        {{.historicalBytes = Hex("0102"), .loadsCap21 = false},
         &JavaCardOS::Install_PKCS15,
         1 + 51,
         "IBM",
         "unknown java cardPKCS15 profile"},
        {{Hex(chip::kJcop21)}, &JavaCardOS::Install_PKCS15Generic, 52, "NXP", "JCOP21PKCS15 profile"},
        {{Hex("0073c84000009000")}, &JavaCardOS::Install_PKCS15, 98, "DRVT", "DRVT JCOP 31PKCS15 profile"},
        // A card that refuses the older build gets the newer one at once.
        {{.historicalBytes = Hex(chip::kSmartCafe5), .loadsCap21 = false},
         &JavaCardOS::Install_PKCS15,
         51,
         "IBM",
         "Giesecke & Devrient Sm@rtCafe Expert 5.0PKCS15 profile"},
        {{Hex(chip::kInfineon)},
         &JavaCardOS::Install_PKCS15_Infineon,
         71,
         "Infineon",
         "Infineon SLE 66CX360PEPKCS15 profile"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.loads);
        JavaCardRig rig(row.card);
        ASSERT_EQ(Install(rig, row.installer), "no error");
        EXPECT_EQ(rig.card.CountCommands("80e8"), row.loads);
        EXPECT_EQ(rig.reader.TransactionDepth(), 0u);

        const PKCS15TokenInfo info = ReadTokenInfo(rig.os);
        EXPECT_EQ(AsText(info.manufacturerID), row.manufacturer);
        EXPECT_EQ(AsText(info.label), row.label);
        EXPECT_EQ(info.serialNumber.size(), 16u);
        EXPECT_TRUE(AsText(info.serialNumber).ends_with("1a2b3c4d"));

        // The Infineon variant leaves the PIN objects as the applet wrote them.
        const PKCS15AuthODF pins = ReadPinDirectory(rig.os);
        const bool infineon = row.installer == &JavaCardOS::Install_PKCS15_Infineon;
        EXPECT_EQ(pins.GetObjects().at(0)->GetPinAttributes()->lastPinChange,
                  infineon ? Blob() : Blob("00000000000000Z"));
    }
}

TEST(JavaInstallation, HoldsTheCardPinInItsTenByteField) {
    // A shorter card PIN is filled up with zeros and a longer one cut. The erasure takes the value as it was given.
    const struct {
        const char* pin;
        const char* block;
    } cases[] = {
        {"card", "0a0a0a000a63617264000000000000"},
        {"1234567890", "0a0a0a000a31323334353637383930"},
        {"123456789012", "0a0a0a000a31323334353637383930"},
    };
    std::vector<Installer> installers(std::begin(kAllInstallers), std::end(kAllInstallers));
    installers.push_back(&JavaCardOS::Install_IAS);
    for (const Installer installer : installers) {
        for (const auto& row : cases) {
            SCOPED_TRACE(row.pin);
            JavaCardRig rig;
            auto parameters = JavaCardRig::Parameters();
            parameters.cardPin = Blob(row.pin);
            ASSERT_EQ(Install(rig, installer, parameters), "no error");
            const std::vector<std::string> personalisations = rig.Excerpts("80a8", 0, std::string::npos);
            ASSERT_FALSE(personalisations.empty());
            EXPECT_TRUE(personalisations.back().ends_with(row.block)) << personalisations.back();
            EXPECT_EQ(ErrorOf([&] { rig.os.Erase_Profile(Blob(row.pin)); }), "no error");
        }
    }
}

TEST(JavaInstallation, TakesTheOtherBuildOnlyWhenTheCardAsksForIt) {
    const struct {
        uint16_t firstLoad;
        const char* error;
        size_t loads;
    } cases[] = {{0x6a88, "no error", 1 + 51}, {0x6a86, "error null in APDU no. 2", 1}};
    for (const auto& row : cases) {
        JavaCardRig rig({Hex(chip::kJcop41)});
        rig.card.InjectOn("80e80000", sim::fault::Status(row.firstLoad));
        EXPECT_EQ(Install(rig, &JavaCardOS::Install_PKCS15), row.error);
        EXPECT_EQ(rig.card.CountCommands("80e8"), row.loads);
    }
}

TEST(JavaInstallation, Pkcs15RecordsWhatItWasGivenAndIsErasedWithTheCardPin) {
    JavaCardRig rig({.deletesRelated = false});
    auto parameters = rig.Parameters();
    parameters.label = "Alice";
    parameters.serialNumber = Blob("0123456789abcdef");
    parameters.userPinLength = {5, 16};
    parameters.userPinRetries = 5;
    parameters.memorySize = 20000;
    rig.os.Install_PKCS15(parameters);
    EXPECT_THAT(rig.Excerpts("80a80200", 10, 200),
                ElementsAre("4e200510050006313233343536060a0a000831323334353637380a0a0a000a63617264000000000000"));
    // The user PIN is verified in the master file.
    const auto& sent = rig.card.Commands();
    const auto verify =
        std::find_if(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("00200001"); });
    ASSERT_NE(verify, sent.begin());
    EXPECT_EQ(*(verify - 1), "00a4000c023f00");

    EXPECT_EQ(rig.os.GetTokenProfileType(), TokenProfileType::PKCS15);
    EXPECT_EQ(ReadTokenInfo(rig.os).label, Blob("Alice"));
    EXPECT_EQ(ReadTokenInfo(rig.os).serialNumber, parameters.serialNumber);
    EXPECT_EQ(rig.os.GetPinRetryCounter(0x01), 5);
    const PKCS15AuthODF pins = ReadPinDirectory(rig.os);
    const PKCS15PinAttributes& user = *pins.GetObjects().at(0)->GetPinAttributes();
    EXPECT_EQ(user.minLength + user.maxLength, (Blob{5, 16}));
    EXPECT_EQ(user.lastPinChange, Blob("00000000000000Z"));

    EXPECT_EQ(Install(rig, &JavaCardOS::Install_PKCS15), "UploadAppletStart");
    EXPECT_EQ(ErrorOf([&] { rig.os.Erase_Profile(Blob("wrong")); }), "verify cardpin failure");
    EXPECT_TRUE(rig.os.HasPKCS15Profile());
    rig.os.Erase_Profile(parameters.cardPin);
    EXPECT_FALSE(rig.HasZrPackage());
    EXPECT_EQ(rig.os.GetTokenProfileType(), TokenProfileType::Unknown);
}

// A card that answers the profile probe with an error may well hold a profile: the erasure ends with that error, and
// deletes and verifies nothing.
TEST(JavaInstallation, ErasesNothingWhenTheCardAnswersTheProfileProbeWithAnError) {
    const struct {
        Installer installer;
        TokenProfileType profile;
        const char* probe;
        tul::StatusWord status;
        const char* error;
    } cases[] = {
        {&JavaCardOS::Install_zrProfile, TokenProfileType::Corporate, "00a4040008d276000098000000", sw::NoDiagnosis,
         "error select object, JavaCardOS::SelectObj, 6f00"},
        {&JavaCardOS::Install_zrProfile, TokenProfileType::Corporate, "80a70001", sw::MemoryFailure,
         "wrong applet, JavaCardOS::GetAppletVersion(), 6581"},
        {&JavaCardOS::Install_zrProfile, TokenProfileType::Corporate, "00a40100022001", sw::NoDiagnosis,
         "error select file, JavaCardOS::SelectFile, 6f00"},
        {&JavaCardOS::Install_PKCS15, TokenProfileType::PKCS15, "00a40100025015", sw::MemoryFailure,
         "error select file, JavaCardOS::SelectFile, 6581"},
        // Only the card manager's refusal to select EF.DIR, and an applet's of a command that it does not know, say
        // that something is not there.
        {&JavaCardOS::Install_zrProfile, TokenProfileType::Corporate, "00a40100022001", sw::IncorrectP1P2,
         "error select file, JavaCardOS::SelectFile, 6a86"},
        {&JavaCardOS::Install_PKCS15, TokenProfileType::PKCS15, "00a40100025015", sw::InstructionNotSupported,
         "error select file, JavaCardOS::SelectFile, 6d00"},
    };
    for (const auto& row : cases) {
        JavaCardRig rig;
        (rig.os.*row.installer)(rig.Parameters());
        rig.card.InjectOn(row.probe, sim::fault::Status(row.status), sim::Card::kForever);
        rig.card.ForgetCommands();
        EXPECT_EQ(test::CardErrorOf([&] { rig.os.Erase_Profile(rig.Parameters().cardPin); }), row.error) << row.probe;
        EXPECT_EQ(rig.card.CountCommands("0020") + rig.card.CountCommands("80e4"), 0u) << row.probe;
        rig.card.ClearFaults();
        EXPECT_EQ(rig.os.GetTokenProfileType(), row.profile) << row.probe;
    }

    // The same on a card that has no applet of ours: the answer of a probe's later step.
    const struct {
        std::vector<std::pair<const char*, const char*>> answers;
        const char* error;
    } others[] = {
        {{{"00a4040007a0000000790300", "9000"}, {"8056", "6f00"}},
         "wrong applet, JavaCardOS::IsActivIdentityApplet, 6f00"},
        {{{"00a4040007a0000000790300", "9000"}, {"8056", "6a86"}},
         "wrong applet, JavaCardOS::IsActivIdentityApplet, 6a86"},
        {{{"00a404040ce828", "9000"}, {"00a40204025032", "6a86"}}, "error select file, JavaCardOS::SelectFile, 6a86"},
    };
    for (const auto& row : others) {
        JavaCardRig rig;
        for (const auto& [command, answer] : row.answers) rig.Answer(command, answer);
        EXPECT_EQ(test::CardErrorOf([&] { rig.os.Erase_Profile(rig.Parameters().cardPin); }), row.error);
        EXPECT_EQ(rig.card.CountCommands("0020") + rig.card.CountCommands("80e4"), 0u) << row.error;
        // Recognition still takes every failure for a no.
        EXPECT_EQ(rig.os.GetTokenProfileType(), TokenProfileType::Unknown) << row.error;
    }

    // Nor does an installation take the applet for one that a cut installation left without a profile.
    for (const Installer installer : {&JavaCardOS::Install_zrProfile, &JavaCardOS::Install_PKCS15}) {
        JavaCardRig rig;
        (rig.os.*installer)(rig.Parameters());
        const bool pkcs15 = rig.os.GetTokenProfileType() == TokenProfileType::PKCS15;
        // A key slot that only this applet has.
        constexpr uint8_t kMark = 0x42;
        rig.card.InstalledApplet("d276000098000000").Keys()[kMark] = {};
        rig.card.InjectOn(pkcs15 ? "00a40100025015" : "00a40100022001", sim::fault::Status(sw::NoDiagnosis),
                          sim::Card::kForever);
        EXPECT_EQ(Install(rig, installer), "error select file") << pkcs15;
        sim::java::Applet* applet = rig.card.Manager().FindApplet(Hex("d276000098000000"));
        EXPECT_TRUE(applet && applet->Keys().contains(kMark)) << pkcs15;
    }

    // Where the card says that it has none of the applets, there is nothing to erase: a card manager has no EF.DIR to
    // select, a chip before its pre-personalisation knows no command, and another issuer's applet of our name knows
    // neither our class nor our instruction.
    const struct {
        Profile card;
        const char* versionAnswer;
    } blanks[] = {{{}, nullptr},
                  {{.transportKey = Hex("404142434445464748494a4b4c4d4e4f")}, nullptr},
                  {{}, "6e00"},
                  {{}, "6d00"}};
    for (const auto& blank : blanks) {
        JavaCardRig rig(blank.card);
        if (blank.versionAnswer) {
            rig.Answer("00a4040008d276000098000000", "9000");
            rig.Answer("80a70001", blank.versionAnswer);
        }
        EXPECT_EQ(ErrorOf([&] { rig.os.Erase_Profile(rig.Parameters().cardPin); }), "no error");
        EXPECT_EQ(rig.card.CountCommands("0020") + rig.card.CountCommands("8050"), 0u);
    }
}

TEST(JavaInstallation, TheZrProfileGetsItsTokenRecord) {
    // The long label makes the record outgrow the file that the applet created.
    for (const std::string& label : {std::string(), std::string(200, 'x')}) {
        JavaCardRig rig;
        auto parameters = rig.Parameters();
        parameters.label = label;
        parameters.withLibrary = !label.empty();
        rig.os.Install_zrProfile(parameters);
        EXPECT_EQ(rig.card.Manager().HasPackage(Hex("a000000084ff")), parameters.withLibrary);
        EXPECT_EQ(rig.card.CountCommands("80e60c"), 1u);  // a library is no applet

        rig.card.ForgetCommands();
        EXPECT_EQ(rig.os.GetTokenProfileType(), TokenProfileType::Corporate);
        EXPECT_EQ(rig.card.Commands().back(), "00a4000c023f00");  // The detection leaves the MF selected.
        const TokenInfoRecord record(rig.os.ReadBinary("20010002"));
        EXPECT_EQ(record.label, label.empty() ? "Tarn corporate profile" : label);
        EXPECT_EQ(record.userPinMinLength, 4);
        EXPECT_EQ(record.spareByte, 8);
        EXPECT_EQ(record.soPinChangeDate, "00000000000000Z");

        rig.os.Erase_Profile({});
        EXPECT_EQ(Install(rig, &JavaCardOS::Install_zrProfile, parameters), "no error");
    }
}

TEST(JavaInstallation, LowersTheSizeUntilTheCardAccepts) {
    for (const bool spoils : {false, true}) {
        JavaCardRig rig({.largestFileSystem = 62000, .refusalSpoilsApplet = spoils});
        auto parameters = rig.Parameters();
        parameters.memorySize = 65536;
        rig.os.Install_PKCS15(parameters);
        EXPECT_THAT(SizesTried(rig), ElementsAre("ffff", "f7ff", "efff"));
        EXPECT_EQ(rig.card.CountCommands("80e602"), spoils ? 3u : 1u);
        EXPECT_EQ(ReadTokenInfo(rig.os).manufacturerID, Blob("DRVT"));
    }
}

TEST(JavaInstallation, IasGetsItsOwnPinBlocksAndTokenInfo) {
    JavaCardRig rig({.largestFileSystem = 6000});
    auto parameters = rig.Parameters();
    parameters.userPin = Blob("123456789");
    rig.os.Install_IAS(parameters);
    EXPECT_THAT(SizesTried(rig), ElementsAre("2710", "1f10", "1710"));
    // The user PIN takes 4 to 8 digits, or more as long as the one given; the SO PIN 6 to 10.
    EXPECT_EQ(rig.Excerpts("80a80200", 14, 200).back(),
              "0409030009313233343536373839060a0a000831323334353637380a0a0a000a63617264000000000000");
    rig.os.SelectApplication(hex2blob(aid::IasApplication));
    PKCS15TokenInfo info;
    info.Import(rig.os.ReadBinary(0x5032));
    EXPECT_EQ(AsText(info.label), "TarnIAS profile");
    EXPECT_EQ(AsText(info.manufacturerID), "IBM");

    // Sizes run out: the applet stays.
    JavaCardRig small({.largestFileSystem = 5000});
    EXPECT_EQ(Install(small, &JavaCardOS::Install_IAS), "write file structure failed");
    EXPECT_THAT(SizesTried(small), ElementsAre("2710", "1f10", "1710"));
    EXPECT_TRUE(small.card.Manager().HasPackage(Hex("a00000007701")));
}

// The installer completes the applet's token information. A card that refuses to replace the file keeps the applet's,
// whole, and works with it; one that fails a command of the replacement (65xx, 6Fxx), or goes, may hold it in part.
TEST(JavaInstallation, IasTellsACardThatFailsTheCompletionOfItsTokenInfo) {
    // An applet's own token information with room for ours, which then goes into its file as it is.
    PKCS15TokenInfo roomy;
    roomy.label = Blob(std::string(64, 'L'));
    roomy.manufacturerID = Blob("Maker");
    const std::string roomyAnswer = blob2hex(roomy.Export()) + "9000";
    const struct {
        const char* refused;
        const char* failing;
        bool roomy = false;
    } cases[] = {
        // The deletion, the new file, after the deletion or its refusal, and its bytes, into the new file or the
        // applet's.
        {"", "00e4"}, {"", "00e0"}, {"00e4", "00e0"}, {"", "00d6"}, {"", "00d6", true},
    };
    for (const auto& row : cases) {
        for (const auto& [name, fault] : test::CardFaults()) {
            SCOPED_TRACE(testing::Message()
                         << row.refused << " " << row.failing << (row.roomy ? " roomy " : " ") << name);
            JavaCardRig rig;
            if (row.roomy) rig.Answer("00b0", roomyAnswer);
            if (*row.refused) rig.card.InjectOn(row.refused, sim::fault::Status(0x6982));
            rig.card.InjectOn(row.failing, fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.Install_IAS(rig.Parameters()); }), "device failure");
        }
    }
    JavaCardRig refusing;
    for (const char* command : {"00e4", "00e0"}) refusing.card.InjectOn(command, sim::fault::Status(0x6982));
    EXPECT_EQ(Install(refusing, &JavaCardOS::Install_IAS), "no error");
    refusing.os.SelectApplication(hex2blob(aid::IasApplication));
    PKCS15TokenInfo info;
    info.Import(refusing.os.ReadBinary(0x5032));
    EXPECT_NE(AsText(info.label), "TarnIAS profile");
}

// An applet that a refused size leaves with its directory is replaced, and the installation that replaces it is the
// outcome; a card that fails the question whether it has the directory (65xx, 6Fxx), or goes, is told.
TEST(JavaInstallation, StartsOverOnlyWhereTheCardHasAnswered) {
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        JavaCardRig rig({.largestFileSystem = 62000, .refusalSpoilsApplet = true});
        auto parameters = rig.Parameters();
        parameters.memorySize = 65536;
        rig.card.InjectOn("00a40100025015", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.Install_PKCS15(parameters); }), "device failure");
        EXPECT_THAT(SizesTried(rig), ElementsAre("ffff"));
    }
    // The replacement's own failure ends the installation.
    JavaCardRig rig({.largestFileSystem = 62000, .refusalSpoilsApplet = true});
    auto parameters = rig.Parameters();
    parameters.memorySize = 65536;
    rig.card.InjectOn("0020", sim::fault::Status(0x6F00));
    EXPECT_EQ(test::DeviceFailureOf([&] { rig.os.Install_PKCS15(parameters); }), "device failure");
}

TEST(JavaInstallation, LeavesNothingOnACardThatRefusesEverySize) {
    for (const Installer installer : kAllInstallers) {
        for (const bool spoils : {false, true}) {
            JavaCardRig rig({.largestFileSystem = 0, .refusalSpoilsApplet = spoils});
            EXPECT_EQ(Install(rig, installer), "write file structure failed");
            EXPECT_FALSE(rig.HasZrPackage());
            if (!spoils) {
                EXPECT_THAT(SizesTried(rig), ElementsAre("2800", "2000", "1800", "1000"));
            }
        }
    }
}

TEST(JavaInstallation, FailsOnceAFileIsGoneButNotWhileItStays) {
    const struct {
        const char* command;
        const char* error;
        /// Where zr differs: its card is no token before the record is written.
        const char* zrError = nullptr;
    } cases[] = {
        {"00e4", "no error", "error delete EF"},  {"00e0", "not enough memory."},
        {"00d6", "not enough memory."},           {"00200001", "verify userpin failure"},
        {"80e80007", "error null in APDU no. 9"}, {"80e60c", "InstallApplet"},
    };
    for (const auto& row : cases) {
        for (const Installer installer : {&JavaCardOS::Install_PKCS15, &JavaCardOS::Install_zrProfile2}) {
            JavaCardRig rig;
            auto parameters = rig.Parameters();
            parameters.label.assign(200, 'x');
            rig.Answer(row.command, "6a84");
            const bool isZr = installer == &JavaCardOS::Install_zrProfile2;
            EXPECT_EQ(Install(rig, installer, parameters), isZr && row.zrError ? row.zrError : row.error)
                << row.command;
        }
    }
}

TEST(JavaInstallation, TakesAgainACardThatKeptThePackageOfAnAppletItDidNotInstall) {
    for (const Installer installer : {&JavaCardOS::Install_PKCS15, &JavaCardOS::Install_zrProfile2}) {
        JavaCardRig rig;
        // As a card pulled between the load and the installation is left: nothing that an erasure knows.
        rig.card.InjectOn("80e60c", sim::fault::Reply(Hex("6a84")));
        EXPECT_EQ(Install(rig, installer), "InstallApplet");
        EXPECT_EQ(Install(rig, installer), "no error");
    }
}

TEST(JavaInstallation, ReplacesAnAppletThatAPullLeftUnpersonalisedButNoneThatHoldsAProfile) {
    for (const Installer installer : {&JavaCardOS::Install_PKCS15, &JavaCardOS::Install_zrProfile2}) {
        JavaCardRig rig;
        // As a card pulled between the installation of the applet and its personalisation is left.
        rig.card.InjectOn("00a4040008d276000098000000", sim::fault::Reply(Hex("6a82")));
        EXPECT_EQ(Install(rig, installer), "error select object");
        EXPECT_EQ(Install(rig, installer), "no error");
        // Only an erasure, which checks the card PIN, takes away a personalised applet.
        rig.card.ForgetCommands();
        EXPECT_EQ(Install(rig, installer), "UploadAppletStart");
        // A card that fails to give the applet's version, as the installer asks whether the applet is ours and holds a
        // profile, may hold one: it is told as such, not as a package that is there.
        constexpr auto kVersion = "80a70001";
        const size_t versions = rig.card.CountCommands(kVersion);
        ASSERT_GT(versions, 0u);
        for (size_t passing = 0; passing < versions; ++passing) {
            for (const auto& [name, fault] : test::CardFaults()) {
                SCOPED_TRACE(testing::Message() << passing << " " << name);
                JavaCardRig personalised;
                ASSERT_EQ(Install(personalised, installer), "no error");
                personalised.card.InjectOn(kVersion, test::After(passing, fault), passing + 1);
                EXPECT_EQ(test::DeviceFailureOf([&] { (personalised.os.*installer)(JavaCardRig::Parameters()); }),
                          "device failure");
            }
        }
        EXPECT_EQ(rig.os.GetTokenProfileType(),
                  installer == &JavaCardOS::Install_PKCS15 ? TokenProfileType::PKCS15 : TokenProfileType::Corporate);
    }
}

TEST(JavaInstallation, SendsNothingForBadParameters) {
    JavaCardRig rig;
    const auto with = [](auto field, const auto& value) {
        auto parameters = JavaCardRig::Parameters();
        parameters.*field = value;
        return parameters;
    };
    using Parameters = JavaProfileParameters;
    for (const Installer installer : kAllInstallers) {
        EXPECT_EQ(Install(rig, installer, with(&Parameters::serialNumber, Blob(17))), "serial number too long");
        EXPECT_EQ(Install(rig, installer, with(&Parameters::soPin, Blob(5))), "wrong pin length (so pin)");
        EXPECT_EQ(Install(rig, installer, with(&Parameters::userPin, Blob(11))), "wrong pin length (user pin)");
    }
    EXPECT_EQ(Install(rig, &JavaCardOS::Install_PKCS15, with(&Parameters::withLibrary, true)),
              "function not supported");
    EXPECT_EQ(rig.card.CountCommands(), 0u);
}

TEST(JavaInstallation, NamesAMissingOrWrongImageAndSendsNothing) {
    JavaCardRig rig;
    for (const auto profile : rig.os.GetSupportedProfileTypes()) rig.os.CheckAppletImages(profile);
    rig.os.CheckAppletImages(TokenProfileType::IAS);

    const std::string name = "images/zr-22-short.ijc";
    const std::string good = rig.sandbox.Read(name);
    std::string otherPackage = good;
    otherPackage[18] ^= 1;
    for (const std::string& wrong : {good.substr(1), good + "x", otherPackage, std::string()}) {
        rig.sandbox.Write(name, wrong);
        EXPECT_EQ(Install(rig, &JavaCardOS::Install_PKCS15),
                  rig.sandbox.Path(name) + " is not the expected applet image");
    }

    rig.sandbox.Write(name, good);
    std::filesystem::remove(rig.sandbox.Path("images/zr-21-short.ijc"));  // Only the fallback.
    EXPECT_THAT(Install(rig, &JavaCardOS::Install_zrProfile), HasSubstr("images/zr-21-short.ijc"));
    EXPECT_THAT(ErrorOf([&] { rig.os.CheckAppletImages(TokenProfileType::PKCS15); }), HasSubstr("zr-21-short.ijc"));
    EXPECT_EQ(rig.card.CountCommands(), 0u);
}

TEST(JavaInstallation, LoadsTheAppletsOfOtherProfiles) {
    const struct {
        const AppletImage& image;
        const char* lastBlock;  // Its number and length.
        const char* installation;
    } cases[] = {
        {image::AppletImage1, "41a7", "06a000000077010ca000000077010800070000fe0ca000000077010800070000fe010002c90000"},
        {image::FinEIDApplet, "360f", "05a00000006308a00000006300000008a000000063000000010402c90000"},
        {image::FinEIDAppletShort, "6704", "05a00000006308a00000006300000008a000000063000000010402c90000"},
        {image::PIVApplet, "3c6c", "05a0000003080ba0000003080000100001000ba000000308000010000100010002c90000"},
    };
    for (const auto& row : cases) {
        JavaCardRig rig;
        rig.Answer("80e60c", "9000");
        rig.os.SelectCardManager();
        rig.os.OpenSecureChannel(0, SecurityLevel::None);
        rig.os.LoadApplet(row.image);
        EXPECT_THAT(rig.Excerpts("80e880", 6, 4), ElementsAre(row.lastBlock));
        EXPECT_THAT(rig.Excerpts("80e60c", 10, 200), ElementsAre(row.installation));
    }
}

TEST(JavaPrePersonalization, OpensAFreshCardWithTheKeyOfTheSettings) {
    JavaCardRig rig({.historicalBytes = Hex(chip::kJcop21), .transportKey = Hex("c0ffee0102030405")});
    rig.sandbox.Set("JAVA_CARD_MANAGER_KEY", "00112233445566778899aabbccddeeff");
    EXPECT_FALSE(rig.os.SelectCardManagerApplet());
    EXPECT_EQ(ErrorOf([&] { rig.os.prePersonalize(hex2blob("c0ffee0102030406"), false); }), "Wrong transport key");
    EXPECT_EQ(rig.card.CountCommands("00f0"), 0u);

    rig.os.prePersonalize(hex2blob("c0ffee0102030405"), false);
    EXPECT_EQ(rig.card.Commands().back(), "00100000");
    EXPECT_EQ(rig.card.CountCommands("c0d6033d1000112233"), 1u);
    rig.os.prePersonalize({}, true);
    EXPECT_EQ(rig.card.CountCommands("00000000"), 0u);
    // Where the card manager can't be selected, the chip's identification tells.
    rig.card.InjectOn("00a40400", sim::fault::Status(0x6a82), 2);
    EXPECT_TRUE(rig.os.SelectCardManagerApplet());
    EXPECT_EQ(Install(rig, &JavaCardOS::Install_PKCS15Generic), "no error");
}

TEST(JavaPrePersonalization, WritesNoKeyToAChipWhoseAddressesItDoesNotKnow) {
    JavaCardRig rig({.historicalBytes = Hex(chip::kJcop41), .transportKey = Hex("c0ffee0102030405")});
    EXPECT_EQ(test::CardErrorOf([&] { rig.os.prePersonalize(hex2blob("c0ffee0102030405"), true); }),
              "Unknown EEPROM addresses, JavaCardOS::prePersonalize, 9000");
    EXPECT_EQ(rig.card.Commands().back(), "00f00000");
}

}  // namespace
}  // namespace tul
