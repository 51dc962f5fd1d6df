#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/encoding/info_records.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/pkcs15/model/default_token_info.h"
#include "lib/tables/library.h"
#include "tests/lib/os/cardos/scripted_card.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// Stand-ins for the chip maker's files: a byte that names the file, repeated to its length.
struct MakerFiles {
    MakerFiles() { sandbox.Set("KLVR_HOME", sandbox.Path()); }

    void Add(const std::string& name, size_t size) {
        const std::string content(size, static_cast<char>(name.size()));
        sandbox.Write("images/cardos/" + name + ".bin", content);
    }

    test::Sandbox sandbox;
};

/// A CardOS chip as far as its life cycle goes: FORMAT leaves MANUFACTURING, PHASE CONTROL toggles the working phases,
/// ERASE FILES goes back. Every other command succeeds unless `refuse` names it.
struct LifeCycleChip {
    std::string version;
    std::string phase = test::kManufacturing;
    std::string refusedPrefix;
    std::string refusal;
    /// The answer to the package query, whose third byte C0 marks the EC variant.
    std::string packages = "6a88";

    std::string operator()(const std::string& command) {
        if (!refusedPrefix.empty() && command.rfind(refusedPrefix, 0) == 0) return refusal;
        if (command == "00ca018202") return version + "9000";
        if (command == "00ca018301") return phase + "9000";
        if (command == "00ca019600") return packages;
        if (command == "00ca018100") return "00112233445566778899aabbccddeeff9000";
        if (command.rfind("84400001", 0) == 0) phase = test::kAdministration;
        if (command.rfind("84060000", 0) == 0) phase = test::kManufacturing;
        if (command.rfind("80100000", 0) == 0) {
            phase = phase == test::kOperational ? test::kAdministration : test::kOperational;
        }
        return "9000";
    }
};

std::vector<std::string> Starting(const std::vector<std::string>& sent, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& command : sent) {
        if (command.rfind(prefix, 0) == 0) found.push_back(command);
    }
    return found;
}

/// The commands from the last that begins with `prefix` on.
std::vector<std::string> LastFrom(const std::vector<std::string>& sent, const std::string& prefix) {
    const auto last =
        std::find_if(sent.rbegin(), sent.rend(), [&](const auto& command) { return command.starts_with(prefix); });
    return last == sent.rend() ? std::vector<std::string>{}
                               : std::vector<std::string>(std::prev(last.base()), sent.end());
}

using MakerFileList = std::initializer_list<std::pair<std::string, size_t>>;
const MakerFileList kV43Package = {
    {"v4/change-key-4.3", 32}, {"v4/format-4.3", 32}, {"v4/CF13-4.3", 522}, {"v4/load-executable-CF13-4.3", 26}};
const MakerFileList kM401aPackage = {
    {"m4.01a/change-key", 32}, {"m4.01a/format", 56}, {"m4.01a/CF13", 768}, {"m4.01a/load-executable-CF13", 28}};

/// A chip of that version in that phase, with stand-ins for those files of its maker.
template <class OS>
struct Chip {
    Chip(const std::string& version, MakerFileList makerFiles, const std::string& phase = test::kManufacturing)
        : chip{.version = version, .phase = phase} {
        InitializeLibrary();
        for (const auto& [name, size] : makerFiles) files.Add(name, size);
        auto access = std::make_unique<test::ScriptedCard>();
        card = access.get();
        card->AnswerAll(std::ref(chip));
        os = std::make_unique<OS>(std::move(access));
    }
    const std::vector<std::string>& Sent() const { return card->Sent(); }

    MakerFiles files;
    LifeCycleChip chip;
    test::ScriptedCard* card;
    std::unique_ptr<OS> os;
};

TEST(CardOSInstallation, PutsTheZrProfileOnABlankM401a) {
    Chip<CardOS_M4> m4("c804", kM401aPackage);
    m4.os->Install_zrProfile({}, hex2blob("313233343536"), Blob("12345678"), Blob("123456"), {}, 5);

    const auto& sent = m4.Sent();
    EXPECT_EQ(m4.chip.phase, test::kOperational);
    EXPECT_THAT(Starting(sent, "00e000001f6f1d8102030082032100008302cf1385030000008609ff00ffffff00ffffff"),
                testing::SizeIs(1));
    EXPECT_THAT(Starting(sent, "00d6"), Contains(HasSubstr("00d602d030")));  // The last 48 bytes of CF13.
    EXPECT_THAT(Starting(sent, "842000001c"), testing::SizeIs(1));
    // The zr answer to reset, whose check byte is A9.
    EXPECT_THAT(sent, Contains("00da02c00f01f49800ffc11031fe554d347a72a9"));
    // The admin PIN is kept as 10 bytes; the user PIN object takes the retry counter twice.
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("8f0a31323334353600000000")));
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("850802058705ffff0004")));
    // The SO PIN's object holds its value: no initial PIN is left for a pull to leave behind.
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("8f083132333435363738")));
    EXPECT_THAT(Starting(sent, "0024"), testing::IsEmpty());
    // The directory of 480 bytes, the MF's access conditions, and the token information with the chip's name and
    // serial number and the user PIN's lengths 4 to 10.
    EXPECT_THAT(sent, Contains("00e00000396f37810201e0820301000083020001850301000086090001000000010100008b18" +
                               blob2hex(Blob(24, 0xFF))));
    EXPECT_THAT(sent, Contains("00da016f0b8609007373737373737373"));
    // Security environment 40 of the API DF.
    EXPECT_THAT(sent, Contains("00da016d0f830140860200008f06000000000000"));
    // The API DF 2000 and DF 2001, each closed with the same conditions, and the token information 0002.
    const std::string dfFcp =
        "6f338102ffff82033800008302%s850301020086090000000000000000008b14" + blob2hex(Blob(20, 0xFF));
    for (const char* id : {"2000", "2001"}) {
        std::string fcp = dfFcp;
        fcp.replace(fcp.find("%s"), 2, id);
        EXPECT_THAT(sent, Contains("00e0000035" + fcp));
    }
    EXPECT_THAT(sent, Contains("00e00000396f3781020080820301000083020002850301000086090001000000010100008b18" +
                               blob2hex(Blob(24, 0xFF))));
    EXPECT_THAT(Starting(sent, "00da016f21860900ff010101ff0101018b14" + blob2hex(Blob(20, 0xFF))), testing::SizeIs(2));
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("83020003850802007f00ffff0000860800ffffffffffffff8b10" +
                                                               blob2hex(Blob(16, 0xFF)) + "8f030102ff")));
    const std::vector<std::string> updates = Starting(sent, "00d60000");
    ASSERT_FALSE(updates.empty());
    const TokenInfoRecord info(hex2blob(updates.back().substr(10)));
    EXPECT_EQ(info.label, "CardOS M4.01a corporate profile");
    EXPECT_EQ(info.serialNumber, "8899aabbccddeeff");
    EXPECT_EQ(std::vector<int>({info.userPinMaxLength, info.userPinMinLength, info.spareByte, info.soPinMaxLength,
                                info.soPinMinLength}),
              std::vector<int>({10, 4, 15, 10, 6}));
}

TEST(CardOSInstallation, NamesAMissingMakerFileBeforeTheCardIsChanged) {
    Chip<CardOS_M4> m4("c803", {{"m4.01/change-key", 32}, {"m4.01/format", 55}});
    const auto install = [&] { m4.os->Install_zrProfile({}, {}, Blob("12345678"), Blob("123456"), {}, 3); };
    EXPECT_THAT(ErrorOf(install), HasSubstr("images/cardos/m4.01/format.bin is not 56 bytes long"));
    m4.files.Add("m4.01/format", 56);
    EXPECT_THAT(ErrorOf(install), HasSubstr("images/cardos/m4.01/CF13.bin"));
    for (const auto& command : m4.Sent()) EXPECT_EQ(command.substr(0, 4), "00ca");
    EXPECT_EQ(m4.chip.phase, test::kManufacturing);
}

TEST(CardOSInstallation, RefusesOnAV42BothPackagesThatTogetherExceedItsCodeRoom) {
    Chip<CardOS_V4> v4("c806", {});
    EXPECT_EQ(CardErrorOf([&] { v4.os->Install_zrProfile({}, {}, Blob("12345678"), Blob("123456"), {}, 1, 1, 3); }),
              "size of packages excced 16 KB, CardOS_V4::Install_zrProfile, 0");
    for (const auto& command : v4.Sent()) EXPECT_EQ(command.substr(0, 4), "00ca");
    EXPECT_EQ(v4.chip.phase, test::kManufacturing);
}

TEST(CardOSInstallation, PutsEachM401aPackageOnlyOnItsOwnVariant) {
    const std::pair<bool, const char*> cases[] = {
        {true, "This card can only be used for zr ECC, CardOS_M4::InstallM401a_Package, 0"},
        {false, "Zendrovic LoadPackageKey needed !, CardOS_M4::InstallM401a_ECC_Package, 0"},
    };
    for (const auto& [ecc, error] : cases) {
        Chip<CardOS_M4> m4("c804", kM401aPackage);
        m4.chip.packages = ecc ? "0102c09000" : "01020a9000";
        const CardOSPackage& package = ecc ? cardos_package::M401a : cardos_package::M401aECC;
        EXPECT_EQ(CardErrorOf([&] { InstallPackage(*m4.os, package); }), error);
        for (const auto& command : m4.Sent()) EXPECT_EQ(command.substr(0, 4), "00ca");
    }
}

const MakerFileList kM401Package = {{"m4.01/change-key", 32}, {"m4.01/format", 56},
                                    {"m4.01/CF13", 629},      {"m4.01/load-executable-CF13", 26},
                                    {"m4.01/CF07", 954},      {"m4.01/load-executable-CF07", 17}};
const MakerFileList kM401aECCPackage = {{"m4.01a-ec/format", 48},
                                        {"m4.01a-ec/CF13", 768},
                                        {"m4.01a-ec/load-executable-CF13", 28},
                                        {"m4.01a-ec/CFF0", 13257},
                                        {"m4.01a-ec/CFC5", 537},
                                        {"m4.01a-ec/load-executable-CFC5", 23},
                                        {"m4.01a-ec/CF15", 377},
                                        {"m4.01a-ec/load-executable-CF15", 25},
                                        {"m4.01a-ec/load-executable-CFF0", 6 * 246 + 78}};
const MakerFileList kV42CPackage = {{"v4/change-key-4.2c", 32}, {"v4/format-4.2c", 40}};
const MakerFileList kV42CDIPackage = {{"v4/change-key-4.2c-di", 32}, {"v4/format-4.2c-di", 40}};

TEST(CardOSInstallation, LoadsAPackageOnlyFromManufacturingAndStopsWhereTheChipDoesNotGoOn) {
    const struct {
        const char* what;
        const char* version;
        const CardOSPackage& package;
        MakerFileList files;
        const char* phase;
        const char* refused;
        const char* refusal;
        const char* error;
        size_t secureCommands;  // CHANGE KEY, FORMAT, LOAD EXECUTABLE
        size_t codeFiles;
        const char* last;
    } rows[] = {
        {"M4.01 in administration", "c803", cardos_package::M401, kM401Package, test::kAdministration, "", "",
         "wrong life cycle (life cycle != MANUFACTURING), CardOS_M4::InstallM401_Package, 0", 0, 0, "00ca018301"},
        {"V4.2C in operation", "c80b", *FindV4Package(cardos_version::kV42C), kV42CPackage, test::kOperational, "", "",
         "wrong life cycle (life cycle != MANUFACTURING), CardOS_V4::InstallV42C_Package, 0", 0, 0, "00ca018301"},
        // The MF is made, yet the chip stays in MANUFACTURING: no code file is written.
        {"M4.01 left in manufacturing", "c803", cardos_package::M401, kM401Package, test::kManufacturing, "84400001",
         "9000", "wrong life cycle (life cycle != ADMINISTRATION), CardOS_M4::InstallM401_Package, 0", 2, 0,
         "00ca018301"},
        {"EC package not loaded", "c804", cardos_package::M401aECC, kM401aECCPackage, test::kManufacturing,
         "00ca018800", "6a88", "> **** Get Data: Check the SP has been loaded, , 6a88", 2, 1, "00ca018800"},
        // The start key of a V4.2C chip may have been changed already.
        {"V4.2C start key changed", "c80b", *FindV4Package(cardos_version::kV42C), kV42CPackage, test::kManufacturing,
         "84240000", "6984", "no error", 2, 0, "84400001"},
        {"V4.2C DI start key changed", "c80c", *FindV4Package(cardos_version::kV42CDI), kV42CDIPackage,
         test::kManufacturing, "84240000", "6984", "no error", 2, 0, "84400001"},
        {"V4.2C key refused", "c80b", *FindV4Package(cardos_version::kV42C), kV42CPackage, test::kManufacturing,
         "84240000", "6982", "> CHANGE KEY: Change the Factory-StartKey to the Default-StartKey, , 6982", 1, 0,
         "84240000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto install = [&](auto& chip) {
            chip.chip.packages = row.package.variant == CardOSPackage::Variant::EC ? "0102c09000" : "01020a9000";
            chip.chip.refusedPrefix = row.refused;
            chip.chip.refusal = row.refusal;
            EXPECT_EQ(CardErrorOf([&] { InstallPackage(*chip.os, row.package); }), row.error);
            EXPECT_EQ(Starting(chip.Sent(), "84").size(), row.secureCommands);
            EXPECT_EQ(Starting(chip.Sent(), "00e0").size(), row.codeFiles);
            return chip.Sent().back();
        };
        const std::string last = row.package.m4ControlParameters
                                     ? install(*std::make_unique<Chip<CardOS_M4>>(row.version, row.files, row.phase))
                                     : install(*std::make_unique<Chip<CardOS_V4>>(row.version, row.files, row.phase));
        EXPECT_THAT(last, StartsWith(row.last)) << "nothing is sent after the refusal";
    }
}

TEST(CardOSInstallation, ErasesOnlyWithTheAdminPinAsTheInstallerKeptIt) {
    Chip<CardOS_M4> m4("c803", {{"m4.01/erase", 16}}, test::kOperational);
    m4.chip.refusedPrefix = "00200073";
    m4.chip.refusal = "63c2";
    EXPECT_EQ(CardErrorOf([&] { m4.os->Erase_Profile(Blob("123456")); }),
              "wrong adminPIN, CardOS_M4::EraseM401_zrProfile, 63c2");
    EXPECT_THAT(m4.Sent(), Not(Contains(HasSubstr("84060000"))));
    EXPECT_THAT(m4.Sent(), Contains("002000730a31323334353600000000"));

    // A card without an administrator PIN is erased all the same.
    m4.chip.refusal = "6a88";
    m4.os->Erase_Profile(Blob("123456"));
    EXPECT_EQ(m4.chip.phase, test::kManufacturing);
}

TEST(CardOSInstallation, ErasesOnlyInAdministrationAndReportsAnErasureThatLeavesTheChipInAnotherPhase) {
    // The chip takes the command and stays in its phase.
    const struct {
        const char* ignored;
        const char* error;
        size_t erasures;
    } rows[] = {
        {"80100000", "wrong life cycle (life cycle != ADMINISTRATION)", 0},
        {"84060000", "wrong life cycle (life cycle != MANUFACTURING)", 1},
    };
    for (const auto& row : rows) {
        Chip<CardOS_M4> m4("c803", {{"m4.01/erase", 16}}, test::kOperational);
        m4.chip.refusedPrefix = row.ignored;
        m4.chip.refusal = "9000";
        EXPECT_EQ(ErrorOf([&] { m4.os->Erase_Profile(Blob("123456")); }), row.error) << row.ignored;
        EXPECT_THAT(Starting(m4.Sent(), "84060000"), testing::SizeIs(row.erasures)) << row.ignored;
    }
}

TEST(CardOSInstallation, ErasesAV4WithTheEraseCommandOfItsVersion) {
    // V4.2C, V4.2C DI and V4.4 each have their own; every other version shares the fourth.
    const std::pair<const char*, char> rows[] = {{"c80b", '1'}, {"c80c", '2'}, {"c80d", '3'},
                                                 {"c806", '4'}, {"c807", '4'}, {"c809", '4'}};
    for (const auto& [version, body] : rows) {
        SCOPED_TRACE(version);
        Chip<CardOS_V4> v4(version, {});
        for (const char file : {'1', '2', '3', '4'}) {
            v4.files.sandbox.Write(std::string("images/cardos/v4/erase-") + file + ".bin", std::string(16, file));
        }
        v4.os->Erase_Profile({});
        EXPECT_THAT(Starting(v4.Sent(), "84060000"),
                    testing::ElementsAre("8406000010" + blob2hex(Blob(16, static_cast<uint8_t>(body)))));
        EXPECT_EQ(v4.chip.phase, test::kManufacturing);
    }
}

TEST(CardOSInstallation, PutsTheZrProfileOnABlankV43) {
    Chip<CardOS_V4> v4("c807", kV43Package);
    EXPECT_EQ(v4.os->StoredProfileType(), TokenProfileType::Empty);
    v4.os->Install_zrProfile({}, {}, Blob("12345678"), Blob("123456"), {}, 0, 1, 3);

    const auto& sent = v4.Sent();
    EXPECT_EQ(v4.chip.phase, test::kOperational);
    EXPECT_THAT(sent, Contains("00da02c00e01f4180002c10a31fe5556347a72"));
    EXPECT_THAT(sent, Contains("00e000001b621981020200820138830220008501008609000000000000000000"));
    // DF 2001, and in it the directory (0001) and the token information (0002), which the directory names first.
    EXPECT_THAT(sent, Contains("00e000001b621981020200820138830220018501008609000000000000000000"));
    EXPECT_THAT(sent, Contains("00e000001b6219800201e0820101830200018501008609000100000001010000"));
    EXPECT_THAT(sent, Contains("00e000001b621980020080820101830200028501008609000100000001010000"));
    EXPECT_THAT(sent, Contains(StartsWith("00d60000f00600000200")));
    EXPECT_THAT(Starting(sent, "00da016f0b860900ff010101ff010101"), testing::SizeIs(2));
    // The PINs of the MF and the API DF: admin 73, SO 02 and user 01, each with its value, so that a store which a
    // pull leaves with its token information has its PINs; the installer verifies the user PIN as 81.
    const std::vector<std::string> objects = Starting(sent, "00da016e");
    EXPECT_THAT(objects, Contains(HasSubstr("830200738508020a874affff000a86080073ff00000000008f0a")));
    EXPECT_THAT(objects, Contains(HasSubstr("830200028508020a874affff000686080002ff00000000008f083132333435363738")));
    EXPECT_THAT(objects, Contains(HasSubstr("83020001850802038703ffff0004860800030300000000008f06313233343536")));
    EXPECT_THAT(Starting(sent, "0020"), testing::ElementsAre("0020008106313233343536"));
    EXPECT_THAT(Starting(sent, "0024"), testing::IsEmpty());
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("850802038703ffff0004")));
    EXPECT_THAT(Starting(sent, "00d601e02a"), testing::SizeIs(1));  // The last 42 bytes of CF13.
    // The serial number is the card's, as 16 hexadecimal digits; the label its name and the profile.
    EXPECT_THAT(sent, Contains(HasSubstr(blob2hex(Blob("8899aabbccddeeff")))));
    EXPECT_THAT(sent, Contains(HasSubstr(blob2hex(Blob("CardOS V4.3 corporate profile")))));
    // The token information tells the user PIN's lengths 4 to 10, and 8 in the byte after them.
    const std::vector<std::string> updates = Starting(sent, "00d60000");
    ASSERT_FALSE(updates.empty());
    const TokenInfoRecord info(hex2blob(updates.back().substr(10)));
    EXPECT_EQ(std::vector<int>({info.userPinMaxLength, info.userPinMinLength, info.spareByte}),
              std::vector<int>({10, 4, 8}));
    // The token information last, once the MF is closed and the card OPERATIONAL: a card pulled before it holds no
    // profile, rather than one under the access conditions of its making.
    EXPECT_THAT(LastFrom(sent, "00da016f"),
                ElementsAre("00da016f0b8609007373737373737373", "80100000", "00a4040008d276000098c00000",
                            "00a4010002200100", "00a4020002000200", updates.back()));
}

TEST(CardOSInstallation, NamesTheZrStoreThatTheChipRefusesInTheNameOfItsLayout) {
    Chip<CardOS_M4> m4("c804", kM401aPackage);
    m4.chip.refusedPrefix = "00e00000356f338102ffff8203380000830220";
    m4.chip.refusal = "6a84";
    EXPECT_EQ(CardErrorOf([&] { m4.os->Install_zrProfile({}, {}, Blob("12345678"), Blob("123456"), {}, 5); }),
              "CREATE FILE API_DF error, CardOS_M4::Write_zrProfile, 6a84");

    Chip<CardOS_V4> v4("c807", kV43Package);
    v4.chip.refusedPrefix = "00e000001b6219800201e0";
    v4.chip.refusal = "6a84";
    EXPECT_EQ(CardErrorOf([&] { v4.os->Install_zrProfile({}, {}, Blob("12345678"), Blob("123456"), {}, 0, 1, 3); }),
              "Create File (FAT) error, CardOS_V4::Write_zrProfile, 6a84");

    Chip<CardOS_V4> cns("c807", kV43Package);
    cns.chip.refusedPrefix = "00e000001b6219810200fa";
    cns.chip.refusal = "6a84";
    EXPECT_EQ(CardErrorOf([&] {
                  cns.os->Install_CNSProfile(Blob("ABC123"), {}, Blob("123456"), Blob("1234"), {}, 0, 0, 0, 0, 5);
              }),
              "Create DF_DS: fid = 0x1400, size = 0x00FA = 250, , 6a84");
}

TEST(CardOSInstallation, PutsTheCnsLayoutWithTheAnswerToResetOfItsVersionAndTheCallersPins) {
    const struct {
        const char* version;
        MakerFileList files;
        const char* answer;  // Empty: the card keeps its own.
    } rows[] = {
        {"c807", kV43Package, "00da02c01901ff180002c10a31fe55006b0508c807011101434e53103180"},
        // A V4.2B card that reports 0A has the historical bytes of one that reports 09.
        {"c80a",
         {{"v4/change-key-4.2b", 32}, {"v4/format-4.2b", 32}},
         "00da02c01901ff180002c10a31fe58006b0508c809011101434e53103180"},
        {"c80c", {{"v4/change-key-4.2c-di", 32}, {"v4/format-4.2c-di", 40}}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        Chip<CardOS_V4> v4(row.version, row.files);
        v4.os->Install_CNSProfile(Blob("ABC123"), {}, Blob("123456"), Blob("1234"), {}, 0, 0, 0, 0, 5);
        EXPECT_EQ(v4.chip.phase, test::kOperational);
        // The retry counter goes into PIN 01 of DF 1400 alone; the global PINs take the caller's, filled with FF.
        const std::vector<std::string> objects = Starting(v4.Sent(), "00da016e");
        EXPECT_THAT(objects, Contains(HasSubstr("83020001850802058705ffff0004")));
        EXPECT_THAT(objects, Contains(HasSubstr("83020010850802038703ffff0004")));
        // The CNS PIN is changed after object 12, which either the PIN or its PUK satisfies.
        EXPECT_THAT(objects, Contains(HasSubstr("83020010850802038703ffff000486080012120000000000")));
        EXPECT_THAT(objects, Contains("00da016e1d83020012850802007f00ffff0000860800ffffffffffffff8f031011ff"));
        EXPECT_THAT(v4.Sent(), Contains("00da016d0f830103860200008f06000000000000"));
        // The authentication key's private objects 01 after the CNS PIN, and its empty public ones 03.
        for (const char* object :
             {"83022001850822000c0fffff000086081010101010101010", "83022101850802000c0fffff000086081010101010101010",
              "83020003850821000c0fffff000086080010101010101010", "83020103850801000c0fffff000086080010101010101010"}) {
            EXPECT_THAT(objects, Contains(HasSubstr(object)));
        }
        // The zr store in DF 1400, with DF 2001 and the records 0001 and 0002 in it.
        EXPECT_THAT(v4.Sent(), Contains("00e000001b6219810200fa820138830214008501008609000000000000000000"));
        EXPECT_THAT(v4.Sent(), Contains("00e000001b621981020200820138830220018501008609000000000000000000"));
        EXPECT_THAT(v4.Sent(), Contains("00e000001b6219800201e0820101830200018501008609001010101010101010"));
        EXPECT_THAT(v4.Sent(), Contains("00e000001b621980020080820101830200028501008609001010101010101010"));
        EXPECT_THAT(Starting(v4.Sent(), "00da016f0b860900ff101010ff101010"), testing::SizeIs(2));
        EXPECT_THAT(v4.Sent(), Contains("002401100831323334ffffffff"));
        EXPECT_THAT(v4.Sent(), Contains("0024011108313233343536ffff"));
        // A serial number shorter than 10 bytes is filled with zeros.
        const std::vector<std::string> updates = Starting(v4.Sent(), "00d60000");
        ASSERT_FALSE(updates.empty());
        EXPECT_EQ(TokenInfoRecord(hex2blob(updates.back().substr(10))).serialNumber,
                  std::string("ABC123") + std::string(4, '\0'));
        // The store's token information once the MF is closed, just before PHASE CONTROL.
        EXPECT_THAT(LastFrom(v4.Sent(), "00da016f"),
                    ElementsAre(StartsWith("00da016f"), "00a4040008d276000098c00000", "00a4010002200100",
                                "00a4020002000200", updates.back(), "80100000"));
        const std::vector<std::string> answers = Starting(v4.Sent(), "00da02c0");
        if (*row.answer) {
            EXPECT_THAT(answers, testing::ElementsAre(row.answer));
        } else {
            EXPECT_THAT(answers, testing::IsEmpty());
        }
    }
}

TEST(CardOSInstallation, ChangesTheKeysOfAV43BChipOnlyInManufacturing) {
    const MakerFileList package = {
        {"v4/change-key-4.3b", 32}, {"v4/change-system-key-4.3b", 32}, {"v4/format-4.3b", 32}};
    const auto install = [](CardOS_V4& os) {
        return ErrorOf([&] { os.Install_PKCS15Profile({}, {}, Blob("12345678"), Blob("123456"), {}, 0, 1, 3, 6); });
    };
    Chip<CardOS_V4> issued("c808", package, test::kOperational);
    EXPECT_EQ(install(*issued.os), "wrong life cycle (life cycle != MANUFACTURING)");
    EXPECT_THAT(Starting(issued.Sent(), "8424"), testing::IsEmpty());

    Chip<CardOS_V4> blank("c808", package);
    EXPECT_EQ(install(*blank.os), "no error");
    EXPECT_THAT(Starting(blank.Sent(), "8424000020"), testing::SizeIs(2));
}

TEST(CardOSInstallation, ClosesTheCnsProfileOnlyOnceTheAdminPinHasBroughtTheChipToAdministration) {
    Chip<CardOS_V4> chip("c807", {});
    EXPECT_EQ(ErrorOf([&] { chip.os->Close_CNSProfile(Blob("12345678")); }),
              "wrong life cycle (life cycle != ADMINISTRATION)");
    EXPECT_THAT(Starting(chip.Sent(), "00da"), testing::IsEmpty());
}

TEST(CardOSInstallation, WritesTheHiPathPkcs15ApplicationOnABlankV43) {
    InitializeLibrary();
    const std::pair<size_t, size_t> templates{PKCS15DefaultTokenInfo().Export().size(), [] {
                                                  PKCS15TokenInfo info = PKCS15DefaultTokenInfo();
                                                  info.label = Blob(std::string_view("HiPath SIcurity 3.0"));
                                                  info.supportedAlgorithms.resize(4);
                                                  return info.Export().size();
                                              }()};
    EXPECT_EQ(templates, std::make_pair(size_t{292}, size_t{165}));

    Chip<CardOS_V4> v4("c807", kV43Package);
    EXPECT_EQ(ErrorOf([&] { v4.os->Install_PKCS15Profile({}, {}, Blob("12345678"), Blob("12345"), {}, 0, 1, 3, 6); }),
              "wrong pin length (user pin)");
    EXPECT_EQ(v4.Sent().size(), 2u);
    v4.os->Install_PKCS15Profile({}, {}, Blob("12345678"), Blob("123456"), {}, 0, 1, 3, 6);

    const auto& sent = v4.Sent();
    EXPECT_EQ(v4.chip.phase, test::kOperational);
    EXPECT_EQ(v4.os->GetPinLengthRange(TokenProfileType::PKCS15, ProfileParameterKind::UserPin), (SizeRange{6, 16}));
    EXPECT_EQ(v4.os->GetPinLengthRange(TokenProfileType::PKCS15, ProfileParameterKind::SOPin), (SizeRange{4, 16}));
    // Every command's Lc fits its data.
    for (const auto& command : sent) {
        const Blob apdu = hex2blob(command);
        if (apdu.size() > 5) {
            EXPECT_LE(apdu.size() - 5 - apdu[4], 1u) << command;
        }
    }
    EXPECT_THAT(Starting(sent, "00da016e"), Contains(HasSubstr("83020001850802038743ffff0004")));
    // The PINs of the MF, admin 73, SO 02 and user 01, and the secondary PIN 10 of the application, verified as 90.
    const std::vector<std::string> objects = Starting(sent, "00da016e");
    EXPECT_THAT(objects, Contains(HasSubstr("830200738508020a874affff000a86070073ff000000008f0a")));
    EXPECT_THAT(objects, Contains(StartsWith("00da016e29830200028508020a870affff000486070002ff000000008f10")));
    EXPECT_THAT(objects, Contains(StartsWith("00da016e298302001085080203874affff01048607007502000000008f10")));
    // The objects that either of two PINs satisfies: 01 or 02, 02 or 73, and 10 or 02.
    for (const char* either : {"030102", "740273", "751002"}) {
        const std::string hex(either);
        EXPECT_THAT(objects, Contains("00da016e1c830200" + hex.substr(0, 2) +
                                      "850802007f40ffff0000860700ffffffffffff8f03" + hex.substr(2) + "ff00"));
    }
    std::vector<std::string> pinCommands;
    for (const auto& command : sent) {
        if (command.rfind("0020", 0) == 0 || command.rfind("0024", 0) == 0)
            pinCommands.push_back(command.substr(0, 10));
    }
    EXPECT_THAT(pinCommands, testing::ElementsAre("0020000210", "0024010208", "0020000208", "0020000110", "0024010106",
                                                  "0020000106", "0020009010", "0024019008", "0020009008"));
    const auto records = Starting(sent, "00e200002f01");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(82, 2), "06");
    // The application is selected by its name, with Le 00, and its version EF takes the 48 bytes of its text.
    EXPECT_THAT(sent, Contains("00a404000ca000000063504b43532d313500"));
    EXPECT_THAT(sent, Contains(StartsWith("00d600003048695061746820")));
    // The TokenInfo of more than 240 bytes goes in two pieces.
    const auto tokenInfo = std::find_if(sent.begin(), sent.end(), [](const std::string& command) {
        return command.find("83025032") != std::string::npos;
    });
    ASSERT_NE(tokenInfo, sent.end());
    EXPECT_EQ(tokenInfo[1].substr(0, 10), "00d60000f0");
    EXPECT_EQ(tokenInfo[2].substr(0, 8), "00d600f0");
    EXPECT_EQ(tokenInfo[3].substr(0, 8), "00da016f");
    EXPECT_THAT(sent, Contains(HasSubstr(blob2hex(Blob("CardOS V4.3 PKCS15 profile")))));
    EXPECT_THAT(sent, Contains(StartsWith("0024019008" + blob2hex(Blob("90261473")))));
}

}  // namespace
}  // namespace tul
