/*
 * Checks the small conversions that the certificate code rests on: Base64, ASN.1 strings, integers
 * and bit strings, and the reading, writing and naming of files. Most tests run a table of short
 * inputs, in both directions where there are two, and compare refusals by their message or
 * exception type.
 */
#include <gtest/gtest.h>

#include "manager/certificates/bitset.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/integers.h"
#include "manager/certificates/output_file.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

using namespace tul;
using test::ErrorOf;

namespace {

TEST(Base64, AgreesWithTheVectorsOfRfc4648) {
    const std::pair<std::string_view, std::string_view> vectors[] = {{"", ""},
                                                                     {"f", "Zg=="},
                                                                     {"fo", "Zm8="},
                                                                     {"foo", "Zm9v"},
                                                                     {"foob", "Zm9vYg=="},
                                                                     {"fooba", "Zm9vYmE="},
                                                                     {"\xFB\xFF\xFE", "+//+"}};
    // The last pair splits into the digits 62 63 63 62, which covers the plus sign and the slash.
    for (const auto& [data, text] : vectors) {
        EXPECT_EQ(zrCert::EncodeBase64(AsBytes(data)), Blob(text));
        EXPECT_EQ(zrCert::DecodeBase64(AsBytes(text)), Blob(data));
    }
}

TEST(Base64, SkipsTheArmourLineAndForeignCharacters) {
    // TWFu gives "Man" and the leftover TWF gives "Ma". The literal is split so that the F after
    // \xFF is not read as part of the escape.
    EXPECT_EQ(zrCert::DecodeBase64(AsBytes("-----BEGIN X-----\nTWFu\r\n TW\xFF"
                                           "F")),
              Blob("ManMa"));
    EXPECT_EQ(zrCert::DecodeBase64(AsBytes("T")), Blob());
    // Padding ends nothing, and a line is armour only if its first character is the hyphen.
    EXPECT_EQ(zrCert::DecodeBase64(AsBytes("TQ==TWFu")), hex2blob("4d04d616"));
    // The line counts as data, so the digits are ABTWFu: 36 bits, of which four octets are kept
    // and the last 4 bits dropped.
    EXPECT_EQ(zrCert::DecodeBase64(AsBytes(" -AB\nTWFu")), hex2blob("0014d616"));
    EXPECT_EQ(ErrorOf([] { zrCert::DecodeBase64(AsBytes("-----BEGIN X-----")); }), "DecodeBase64 Error");
}

TEST(ValueTexts, ShowOnlyStringsThatAreSafeToShow) {
    const std::pair<const char*, const char*> cases[] = {
        {"1303414243", "ABC"}, {"03024142", "AB"},    {"140241fc", "A\xFC"},
        {"13024107", "..."},   {"0c03414243", "..."}, {"1307c4d6dcdfe4f6fc", "\xC4\xD6\xDC\xDF\xE4\xF6\xFC"},
        {"160441004243", "A"}, {"020105", ""}};
    // A control character such as 07 turns the whole text into dots, and so does the tag 0c even
    // around plain letters. A zero octet ends the text, so 41004243 shows as "A".
    for (const auto& [der, text] : cases) EXPECT_EQ(zrCert::DecodeAsnString(hex2blob(der)), text) << der;
}

TEST(CertificateIntegers, AreSignedAndAtMostFourOctetsLong) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "020100"}, {128, "02020080"}, {-1, "0201ff"}, {INT32_MAX, "02047fffffff"}};
    for (const auto& [value, der] : cases) {
        // 128 takes a leading zero octet, since 80 alone would mean -128.
        EXPECT_EQ(int2coder(value), hex2blob(der));
        EXPECT_EQ(coder2int(hex2blob(der)), value);
    }
    // In turn: no data, no content, five octets although the value is 1, a foreign tag, and a
    // length that runs past the end.
    for (const char* der : {"", "0200", "02050000000001", "040105", "0202ff"}) {
        EXPECT_THROW(coder2int(hex2blob(der)), SmartcardException) << der;
    }
}

TEST(Bitset, DropsUnusedAndTrailingBits) {
    const std::pair<const char*, const char*> cases[] = {
        {"008000", "0780"}, {"0181", "0780"}, {"070080", "070080"}, {"08a0ff", "05a0"}};
    zrBitset set;
    // The first octet counts the unused bits at the end. 0181 loses its last bit and then its
    // trailing zeros, leaving a single bit, written as 0780. 08a0ff loses the whole ff, and a0
    // shrinks to three bits, written as 05a0.
    for (const auto& [read, written] : cases) {
        zrBlob2bitset(hex2blob(read), set);
        EXPECT_EQ(zrBitset2blob(set), hex2blob(written));
    }
    EXPECT_EQ(ErrorOf([&] { zrBlob2bitset(Blob{0x00}, set); }), "asn1 error");
    EXPECT_THROW(zrBlob2bitset(hex2blob("ffff"), set), std::out_of_range);
    // The refused reads have left nothing of the last table entry in the set.
    EXPECT_EQ(ErrorOf([&] { zrBitset2blob(set); }), "bitset is empty");
}

TEST(OutputFile, IsReplacedWholeOrReported) {
    const test::TempFolder folder;
    const std::string path = folder.Write("Grüße", "longer than the new content");
    // The new content is shorter than the old, so any rest of the old file would show.
    zrCert::BlobSaveToFile(path, Blob{0x00, 0x0A});
    EXPECT_EQ(zrCert::BlobLoadFromFile(path), hex2blob("000a"));
    EXPECT_TRUE(WriteBlobFile(path, {}));
    EXPECT_EQ(folder.Read("Grüße"), "");

    // This device can be opened but fails each write for lack of space, so success may not be
    // reported from the opening alone.
    EXPECT_FALSE(WriteBlobFile("/dev/full", Blob{0x01}));
    EXPECT_EQ(ErrorOf([&] { zrCert::BlobSaveToFile(folder.Path("no/file"), {}); }), "File save error");
    EXPECT_EQ(ErrorOf([] { zrCert::BlobLoadFromFile(""); }), "File open error");
}

TEST(OutputFile, TakesItsExtensionFromTheNameAlone) {
    // The dot in the folder's name must not count as the start of an extension.
    EXPECT_EQ(WithDefaultExtension("a.b/c", ".p10"), "a.b/c.p10");
    EXPECT_EQ(WithDefaultExtension("a/c.der", ".p10"), "a/c.der");
    EXPECT_EQ(WithExtensionReplaced("a.b/c.d.der", ".p7b"), "a.b/c.d.p7b");
    EXPECT_EQ(WithExtensionReplaced("a.b/c", ".p7b"), "a.b/c");
    EXPECT_EQ(WithExtensionReplaced(".cer", ".p7b"), ".p7b");
}

}  // namespace
