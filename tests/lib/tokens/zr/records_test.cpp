/*
 * Pins down the stored bytes of the zr profile's records: a sequence of elements in which position
 * alone tells one field from another. Tests go both ways, from hex to fields and from fields to
 * exported hex, so reader and writer must keep the same order. Reading ends at the first missing
 * or malformed element, and the fields from there on keep their defaults. The profile directory
 * differs: it has fixed entries without tags.
 */
#include "lib/tokens/zr/records.h"

#include <gtest/gtest.h>

#include "tests/support/errors.h"

namespace tul {
namespace {

TEST(ZrRecords, AShortTokenInfoBeforeStaleBytesGetsTheDefaults) {
    // The outer length 0x10 covers five elements of 4 + 3 + 3 + 3 + 3 bytes. The 040199 after them
    // lies past the end, so the sixth field exports as its default 0a.
    const TokenInfoRecord info(
        hex2blob("3010"
                 "04024869"
                 "040137"
                 "040108"
                 "040104"
                 "040106"
                 "040199"));
    EXPECT_EQ(info.label, "Hi");
    EXPECT_EQ(info.Export(), hex2blob("301a"
                                      "04024869"
                                      "040137"
                                      "040108"
                                      "040104"
                                      "040106"
                                      "04010a"
                                      "040106"
                                      "04000400"));
}

TEST(ZrRecords, AttributesAreTheLastElement) {
    PrivateKeyInfoRecord key;
    key.id = {0xAB};
    key.keyType = CKK_EC;
    key.attributes.SetBoolAttribute(CKA_SIGN, true);
    // CKK_EC is 3 and CKA_SIGN is 0x108, hence the 00000003 and 00000108 in these bytes.
    const Blob stored = hex2blob(
        "301a"
        "0400"
        "0401ab"
        "040400000003"
        "040d"
        "310b3009060400000108040101");
    EXPECT_EQ(key.Export(), stored);
    EXPECT_TRUE(PrivateKeyInfoRecord(stored).attributes.GetBoolAttribute(CKA_SIGN));
}

TEST(ZrRecords, AContainerNamesItsKeyBeforeItsCertificate) {
    ContainerInfoRecord container;
    container.name = "C";
    // Two different indexes, so that swapped fields would show.
    container.keyIndex = 3;
    container.certificateIndex = 5;
    container.isDefault = 1;
    const Blob stored = hex2blob(
        "301e"
        "040143"
        "040400000003"
        "040400000005"
        "040400000000"
        "040400000000"
        "040101");
    EXPECT_EQ(container.Export(), stored);
    const ContainerInfoRecord read(stored);
    EXPECT_EQ(read.keyIndex, 3u);
    EXPECT_EQ(read.certificateIndex, 5u);
}

TEST(ZrRecords, DamageLeavesTheLaterFieldsAtTheirDefaults) {
    // The third element has five bytes where a number takes four. Usage therefore stays 3,
    // although a well-formed 0x14 follows.
    const CertificateInfoRecord info(
        hex2blob("3012"
                 "040141"
                 "0400"
                 "04050000000001"
                 "040400000014"));
    EXPECT_EQ(info.label, "A");
    EXPECT_EQ(info.usage, 3u);
    // No bytes, a lone byte, an element without its outer sequence, and a sequence that promises
    // five bytes but has none.
    for (const char* garbage : {"", "ff", "0403414243", "3005"}) {
        EXPECT_EQ(BlockCipherKeyInfoRecord(hex2blob(garbage)).Export(), BlockCipherKeyInfoRecord().Export());
    }
}

TEST(ZrRecords, EmptyRecordsHoldTheirDefaults) {
    const std::pair<Blob, const char*> records[] = {
        {TokenInfoRecord().Export(), "3017 0400 0400 04010a 040106 04010f 04010a 040106 0400 0400"},
        {PublicKeyInfoRecord().Export(), "300a 0400 0400 040400000000"},
        {CertificateInfoRecord().Export(), "3010 0400 0400 040400000000 040400000003"},
        {DataInfoRecord().Export(), "3004 0400 0400"},
        {ContainerInfoRecord().Export(), "301d 0400 040400000000 040400000000 040400000000 040400000000 040100"},
        {BlockCipherKeyInfoRecord().Export(), "300a 0400 0400 040400000008"},
    };
    for (const auto& [exported, stored] : records) EXPECT_EQ(exported, spacedhex2blob(stored)) << stored;

    // An empty byte element ends the reading as a damaged one does.
    const TokenInfoRecord info(spacedhex2blob("300b 040141 040142 0400 040101"));
    EXPECT_EQ(info.serialNumber, "B");
    EXPECT_EQ(info.userPinMinLength, 6);
}

TEST(ZrRecords, TheDirectoryIsEightyBigEndianEntries) {
    Blob record(480);
    // The six bytes become entry 1, and the resize cuts the record back to 80 * 6 = 480.
    record.insert(record.begin() + 6, hex2blob("030101020a0b"));
    record.resize(480);
    const ProfileDirectory directory = ImportProfileDirectory(record);
    EXPECT_EQ(directory[1], (ProfileDirectoryEntry{ProfileObjectType::Certificate, 1, 0x0102, 0x0A0B}));
    EXPECT_EQ(ExportProfileDirectory(directory), record);
    EXPECT_THROW(ImportProfileDirectory(record.slice(1)), SmartcardException);
}

}  // namespace
}  // namespace tul
