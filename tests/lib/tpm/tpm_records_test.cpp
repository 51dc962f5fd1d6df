/*
 * Checks the byte layout of the store's key file, the escaping of names into file names and the
 * enciphering of data values. Records go through Encode and Decode, with single bytes damaged in
 * between to show what the reader drops. The data cipher is compared with the same steps done
 * directly through OpenSSL, so both sides have to agree on key, mode and padding.
 */
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <memory>

#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "lib/tpm/tpm_data.h"
#include "lib/tpm/tpm_records.h"
#include "tests/support/machine_lacks.h"

namespace {

using tul::Blob;
using tul::StoredRecords;
using tul::TPMKeyRecord;

TEST(TpmRecords, KeepTheirLayoutAndTheirTextsInUtf16) {
    // Encode rearranges this input: the storage record, given second, is written first, and the 9
    // in recordCount gives way to the 2 records present.
    const StoredRecords stored{
        .header = {.directoryName = "S-1-22-1-1000", .userName = "jürgen", .domain = "host", .recordCount = 9},
        .records = {{.initFlags = 0x361,
                     .keyBlob = Blob(560, 0xAB),
                     .keyClass = 0x10,
                     .parentName = "storage",
                     .keyName = "key"},
                    {.initFlags = 0x321,
                     .keyBlob = Blob{1, 2, 3},
                     .storageMarker = 1,
                     .isStorageKey = 1,
                     .keyName = "storage"}}};
    const Blob file = stored.Encode();
    ASSERT_EQ(file.size(), 300u + 2 * 804u);
    EXPECT_EQ(file.slice(96, 14), tul::hex2blob("6a00fc007200670065006e000000")) << "UTF-16LE with its terminator";
    EXPECT_EQ(file.slice(296, 4), tul::hex2blob("02000000")) << "the count of the records written";
    EXPECT_EQ(file.slice(300, 4), tul::hex2blob("21030000")) << "the storage key comes first";
    // Three little-endian 32-bit numbers: the blob length 3, then the two fields that are set to
    // 1.
    EXPECT_EQ(file.slice(300 + 596, 12), tul::hex2blob("030000000100000001000000"));

    const StoredRecords read = StoredRecords::Decode(file);
    EXPECT_EQ(read.header.userName, "jürgen");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].keyBlob, Blob(560, 0xAB));
    EXPECT_EQ(read.records[1].parentName, "storage");
    EXPECT_EQ(read.records[1].keyClass, 0x10);
}

TEST(TpmRecords, ReadOnlyWhatTheirFieldsHold) {
    TPMKeyRecord key{.keyBlob = Blob{1}, .keyName = std::string(60, 'k')};
    Blob record = key.Encode();
    EXPECT_EQ(TPMKeyRecord::Decode(record)->keyName, std::string(48, 'k')) << "cut to the field";
    // The name field runs from 706 to the record's end at 804, which is 98 bytes or 49 UTF-16
    // units. Writing each low byte also overwrites the terminator that Encode left after the 48
    // characters.
    for (size_t i = 706; i < record.size(); i += 2) record[i] = 'n';  // no terminator
    EXPECT_EQ(TPMKeyRecord::Decode(record)->keyName.size(), 49u) << "the whole field, and no further";

    // The length is stored low byte first: 0x51 + 0x02 * 256 = 593. Decode then returns nothing
    // instead of a shortened blob.
    record[596] = 0x51;  // a blob length of 593
    record[597] = 0x02;
    EXPECT_FALSE(TPMKeyRecord::Decode(record));
    const StoredRecords stored{.header = {.recordCount = 3}, .records = {key, key}};
    Blob file = stored.Encode();
    file[296] = 3;  // a count beyond the records, and a damaged one
    std::copy(record.begin(), record.end(), file.begin() + 300 + 804);
    file.resize(file.size() + 100);
    // The count claims three records: the first is good, the second is the damaged one, and the
    // 100 bytes left are too few for a third.
    EXPECT_EQ(StoredRecords::Decode(file).records.size(), 1u);
    // One byte short of the 300-byte header gives an empty result, not an exception.
    EXPECT_EQ(StoredRecords::Decode(file.slice(0, 299)).records.size(), 0u);
}

TEST(TpmRecords, NamesBecomeFileNamesInsideTheFolderAndBackAgain) {
    const struct {
        const char* name;
        const char* file;
    } kCases[] = {{"a/../b", "a%2F..%2Fb"}, {"..\\x", "..%5Cx"}, {"100%", "100%25"}, {"plain.cer", "plain.cer"}};
    for (const auto& row : kCases) {
        EXPECT_EQ(tul::EscapeFileName(row.name), row.file);
        EXPECT_EQ(tul::UnescapeFileName(row.file), row.name);
    }
    // The explicit length is needed because a plain C string would end at the zero byte.
    EXPECT_EQ(tul::EscapeFileName(std::string("a\0b", 3)), "a%00b");
}

TEST(TpmDataValues, AreDesEcbUnderTheFirstBytesOfTheSha512OfTheSecret) {
    tul::InitializeLibrary();
    const Blob secret = tul::hex2blob("700061007300730077006f0072006400");
    const Blob value(tul::AsBytes("a value of more than one block"));

    Blob digest(64);
    EVP_Digest(secret.data(), secret.size(), digest.data(), nullptr, EVP_sha512(), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The pointer may be null, in which case no unload is called; the fetch below then finds no
    // cipher and the test is skipped.
    const std::unique_ptr<OSSL_PROVIDER, int (*)(OSSL_PROVIDER*)> legacy(OSSL_PROVIDER_load(nullptr, "legacy"),
                                                                         &OSSL_PROVIDER_unload);
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", "provider=legacy");
    if (!des) SKIP_FOR_LACK_OF("OpenSSL's legacy provider, which has DES, is missing");
    // Padding adds at most one 8-byte block: the 30 bytes of the value become 32, and the resize
    // below cuts the buffer to that.
    Blob expected(value.size() + 8);
    int written = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, des, nullptr, digest.data(), nullptr);
    EVP_EncryptUpdate(context, expected.data(), &written, value.data(), static_cast<int>(value.size()));
    EVP_EncryptFinal_ex(context, expected.data() + written, &last);
    expected.resize(written + last);
    EVP_CIPHER_free(des);
    EVP_CIPHER_CTX_free(context);

    EXPECT_EQ(tul::EncipherDataValue(secret, value), expected);
    EXPECT_EQ(tul::DecipherDataValue(secret, expected), value);
    EXPECT_ANY_THROW(tul::DecipherDataValue(tul::hex2blob("00"), expected));
}

}  // namespace
