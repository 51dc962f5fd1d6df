/*
 * Checks the CNS layout tables against values written out by hand, so that a change to a path, a
 * control parameter, an access condition or a key shows up as a named failing row. ExpectRows
 * walks a library table and its expected table side by side by index, which makes the order of the
 * rows part of the check. The library's rows are first turned into bytes by the CNS encoding
 * functions and then compared as hexadecimal text. The remaining tests pin what those rows leave
 * out: the MF, the application and PIN lists, the keys and the reference numbers.
 */
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/os/secure_messaging.h"

namespace tul {
namespace {

// The tree as the CNS installer has always created it and the closer fixed it, written out: each DF and EF in the
// order of the rows, with its path from the MF, its control parameters, the keys that a write to it goes under, its
// access conditions once closed, and whether the closer's text for it begins with ">".
struct ExpectedFile {
    // Compared as text with the output of blob2hex, so the digits must be in lower case.
    const char* path;
    // A template 62 of 0x19 = 25 bytes. Tag 83 repeats the last two bytes of the path, 1000 for
    // 3f001000, so a changed path means a change here as well. The nine bytes after 8609 are zero
    // in each row: a file is created with other access conditions than those in closed.
    const char* controlParameters;
    // Both key numbers are set or both are 0. They match the key test below: 3f000405 has 5 and 4,
    // the numbers of BSO_SM_Root_Kc and BSO_SM_Root_Ka, and the files of 1200 that have keys use 2
    // and 1, those of BSO_Kic and BSO_Kia.
    uint8_t encKey;
    uint8_t macKey;
    // Nine bytes without their tag and length; ExpectRows puts 8609 in front before it compares.
    const char* closed;
    // Defaults to true, so that just the exceptions spell it out: the last four rows of kFiles.
    bool closeTextMarked = true;
};

// clang-format off
constexpr ExpectedFile kDirectories[] = {
    {"3f001000",     "621981020200820138830210008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f001100",     "621981020200820138830211008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f001200",     "621981020200820138830212008501008609000000000000000000", 0, 0, "0000ffffff00000300"},
    {"3f00d000",     "6219810202008201388302d0008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f00d000d100", "6219810202008201388302d1008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f00d000d200", "6219810202008201388302d2008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f00d000d300", "6219810202008201388302d3008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f00d000d400", "6219810202008201388302d4008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
    {"3f00d000d500", "6219810202008201388302d5008501008609000000000000000000", 0, 0, "00ffffffff00ffff00"},
};

// Here the size stands under tag 80, where the directories have tag 81: 3f002f02 has 0069, which
// is 105 bytes.
constexpr ExpectedFile kFiles[] = {
    {"3f002f02",         "62198002006982010183022f028501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f003f01",         "62198002012c82010583023f018501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f000405",         "621980020080820101830204058501008609000000000000000000", 5, 4, "0000ffffffffffffff"},
    {"3f003f02",         "62198002001482010183023f028501008609000000000000000000", 0, 0, "0010ffffffffffffff"},
    {"3f0010001002",     "621980020036820101830210028501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f0010001003",     "621980020010820101830210038501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f0011001101",     "621980020800820101830211018501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f0011001102",     "621980020190820101830211028501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f0012001201",     "621980020064820101830212018501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f0012001202",     "621980020002820101830212028501008609000000000000000000", 2, 1, "0000ffffffffffffff"},
    {"3f0012001203",     "6219800200a0820101830212038501008609000000000000000000", 2, 1, "0000ffffffffffffff"},
    {"3f0012004142",     "621980020080820101830241428501008609000000000000000000", 2, 1, "0000ffffffffffffff"},
    {"3f00d0002f00",     "62198002001682010183022f008501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f00d000d002",     "6219800200418201018302d0028501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f00d000d004",     "62198002001e8201018302d0048501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f00d000d003",     "6219800200408201018302d0038501008609000000000000000000", 0, 0, "00ffffffffffffffff"},
    {"3f00d000d100d101", "6219800202bc8201018302d1018501008609000000000000000000", 0, 0, "0010ffffffffffffff"},
    {"3f00d000d200d201", "6219800207d08201018302d2018501008609000000000000000000", 0, 0, "0010ffffffffffffff", false},
    {"3f00d000d300d301", "6219800204b08201018302d3018501008609000000000000000000", 0, 0, "1010ffffffffffffff", false},
    {"3f00d000d400d401", "6219800207d08201018302d4018501008609000000000000000000", 0, 0, "1010ffffffffffffff", false},
    {"3f00d000d500d501", "6219800200648201018302d5018501008609000000000000000000", 0, 0, "1010ffffffffffffff", false},
};
// clang-format on

void ExpectRows(std::span<const CNSFile> rows, std::span<const ExpectedFile> expected) {
    // Must be an ASSERT, because the loop indexes both tables with one counter and would run past
    // the end of a shorter expected table. It leaves this function only, so the caller still
    // checks its next table.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t at = 0; at < rows.size(); ++at) {
        const CNSFile& file = rows[at];
        const ExpectedFile& want = expected[at];
        SCOPED_TRACE(want.path);
        EXPECT_EQ(blob2hex(CNSPath(file)), want.path);
        EXPECT_EQ(blob2hex(CNSControlParameters(file)), want.controlParameters);
        EXPECT_EQ(file.encKey, want.encKey);
        EXPECT_EQ(file.macKey, want.macKey);
        EXPECT_EQ(blob2hex(CNSAccessObject(file.closed)), std::string("8609") + want.closed);
        EXPECT_EQ(file.closeTextMarked, want.closeTextMarked);
    }
}

TEST(CNSLayout, CreatesEachFileWithTheControlParametersThatTheCardHasAlwaysHad) {
    ExpectRows(CNSDirectories(), kDirectories);
    ExpectRows(CNSElementaryFiles(), kFiles);
    EXPECT_EQ(blob2hex(CNSPath(CNSMasterFile())), "3f00");
    // The MF has no row in either table, so both of its states are checked here. Closing it turns
    // each 10, the reference of kUser, into 73, that of kAdmin, and leaves the leading 00 alone.
    EXPECT_EQ(blob2hex(CNSAccessObject(CNSMasterFile().open)), "8609001010101073731010");
    EXPECT_EQ(blob2hex(CNSAccessObject(CNSMasterFile().closed)), "8609007373737373737373");
}

TEST(CNSLayout, GivesTheNetlinkDirectoryItsApplicationAndItsDFsTheirListsOfPins) {
    std::vector<std::string> named;
    for (const CNSFile& directory : CNSDirectories()) {
        if (!directory.aid.empty() || !directory.keyPins.empty()) {
            // Directories with neither value are skipped, so the list below is complete: an
            // application or a PIN list on a fifth directory fails the test too.
            named.push_back(blob2hex(CNSPath(directory)) + " " + std::string(directory.aid) +
                            std::string(directory.keyPins));
        }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"3f00d000 A000000073", "3f00d000d300 06", "3f00d000d400 0605",
                                               "3f00d000d500 06"}));
    EXPECT_EQ(FindCNSFile("EF.Memoria_residua").initialContent, "4800");
}

TEST(CNSLayout, KeepsTheCardsOwnKeysWhereTheInstallerHasAlwaysPutThem) {
    constexpr uint8_t kMac = SMTranslator::kRetailMacZeroPadding;
    constexpr uint8_t kCipher = SMTranslator::kTripleDesCbc;
    struct ExpectedKey {
        const char* name;
        // Unique within a DF only: 4 occurs in the MF and again in each of D000D100 to D000D500.
        uint8_t number;
        // The path in hexadecimal without the MF's 3f00.
        const char* dfs;
        // The keys with an algorithm have 24 bytes, those with 0 have 16.
        uint8_t smAlgorithm;
        uint8_t size;
    };
    // clang-format off
    constexpr ExpectedKey kKeys[] = {
        {"BSO_SM_Root_Ka", 4, "",         kMac,    24}, {"BSO_SM_Root_Kc", 5, "",         kCipher, 24},
        {"BSO_Kia",        1, "1200",     kMac,    24}, {"BSO_Kic",        2, "1200",     kCipher, 24},
        {"BSO_NKAF_KEY_W", 4, "D000D100", 0,       16}, {"BSO_NKEF_KEY_W", 4, "D000D200", 0,       16},
        {"BSO_NKAP_KEY_W", 4, "D000D300", 0,       16}, {"BSO_NKAP_KEY_R", 2, "D000D300", 0,       16},
        {"BSO_NKEP_KEY_W", 4, "D000D400", 0,       16}, {"BSO_NKEP_KEY_R", 2, "D000D400", 0,       16},
        {"BSO_NKPP_KEY_W", 4, "D000D500", 0,       16}, {"BSO_NKPP_KEY_R", 2, "D000D500", 0,       16},
    };
    // clang-format on
    ASSERT_EQ(CNSKeys().size(), std::size(kKeys));
    for (size_t at = 0; at < std::size(kKeys); ++at) {
        const CNSKey& key = CNSKeys()[at];
        SCOPED_TRACE(kKeys[at].name);
        EXPECT_EQ(key.name, kKeys[at].name);
        EXPECT_EQ(key.number, kKeys[at].number);
        // Both sides are decoded first, so the upper case used here does not matter, unlike in the
        // paths above.
        EXPECT_EQ(hex2blob(key.dfs), hex2blob(kKeys[at].dfs));
        EXPECT_EQ(key.smAlgorithm, kKeys[at].smAlgorithm);
        EXPECT_EQ(key.size, kKeys[at].size);
    }

    // The PINs that the installer's objects and access conditions name, and the authentication key.
    EXPECT_EQ(cns_pins::kAdmin.reference, 0x73);
    EXPECT_EQ(cns_pins::kUser.reference, 0x10);
    EXPECT_EQ(cns_pins::kUnblocking.reference, 0x11);
    EXPECT_EQ(cns_key_objects::kNumber, 0x01);
    EXPECT_EQ(cns_key_objects::kPublicNumber, 0x03);
    EXPECT_EQ(cns_key_objects::kBits, 1024u);
}

}  // namespace
}  // namespace tul
