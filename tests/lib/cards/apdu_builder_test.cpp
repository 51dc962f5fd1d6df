/*
 * Compares the command headers of iso7816, byte for byte, with a table written by hand. Constants
 * and functions that give hex text pass through hex2blob first, while ReadBinary already gives
 * bytes. A single loop then checks all rows alike, so a new header needs only a new row.
 */
#include "lib/cards/apdu_builder.h"

#include <gtest/gtest.h>

#include "lib/core/conversions.h"

namespace tul {
namespace {

// One row of the table. The name serves only to identify the row in a failure message.
struct NamedHeader {
    std::string_view name;
    // What the library gives, as bytes, so that the case of its hex digits plays no part.
    Blob header;
    Blob expected;
};

// The expected bytes are those of ISO 7816-4, -8 and -9, written out here rather than taken from the names.
TEST(ISO7816Headers, AreTheBytesOfTheStandard) {
    // The first four bytes are CLA, INS, P1 and P2. An offset is split over P1 and P2:
    // ReadBinary(0x1234, 0x08) gives 00 B0 12 34 and then Le 08. Small arguments such as 0x00,
    // 0x03 and 0x0A show that each byte keeps its leading zero; without it the hex text would be a
    // digit short and the bytes after it would shift. The rows that select the MF have seven
    // bytes, because the length 02 and the file identifier 3F00 belong to the constant. The rows
    // with reference_data pin the values of its names: 00 and 01 for a change, 02 for a reset.
    const NamedHeader rows[] = {
        {"SELECT by file identifier", hex2blob(iso7816::kSelectFile), {0x00, 0xA4, 0x00, 0x00}},
        {"SELECT by file identifier, no response", hex2blob(iso7816::kSelectFileNoResponse), {0x00, 0xA4, 0x00, 0x0C}},
        {"SELECT child DF, no response", hex2blob(iso7816::kSelectChildDfNoResponse), {0x00, 0xA4, 0x01, 0x0C}},
        {"SELECT EF under the current DF", hex2blob(iso7816::kSelectEf), {0x00, 0xA4, 0x02, 0x00}},
        {"SELECT by DF name", hex2blob(iso7816::kSelectByName), {0x00, 0xA4, 0x04, 0x00}},
        {"SELECT by DF name, no response", hex2blob(iso7816::kSelectByNameNoResponse), {0x00, 0xA4, 0x04, 0x0C}},
        {"SELECT by path from the MF", hex2blob(iso7816::kSelectPathFromMf), {0x00, 0xA4, 0x08, 0x00}},
        {"SELECT by path from the current DF", hex2blob(iso7816::kSelectPath), {0x00, 0xA4, 0x09, 0x00}},
        {"READ BINARY", hex2blob(iso7816::kReadBinary), {0x00, 0xB0, 0x00, 0x00}},
        {"UPDATE BINARY", hex2blob(iso7816::kUpdateBinary), {0x00, 0xD6, 0x00, 0x00}},
        {"APPEND RECORD", hex2blob(iso7816::kAppendRecord), {0x00, 0xE2, 0x00, 0x00}},
        {"GET RESPONSE", hex2blob(iso7816::kGetResponse), {0x00, 0xC0, 0x00, 0x00}},
        {"GET DATA, odd instruction", hex2blob(iso7816::kGetDataObject), {0x00, 0xCB, 0x3F, 0xFF}},
        {"PUT DATA, odd instruction", hex2blob(iso7816::kPutDataObject), {0x00, 0xDB, 0x3F, 0xFF}},
        {"CREATE FILE", hex2blob(iso7816::kCreateFile), {0x00, 0xE0, 0x00, 0x00}},
        {"DELETE FILE", hex2blob(iso7816::kDeleteFile), {0x00, 0xE4, 0x00, 0x00}},
        {"ACTIVATE FILE", hex2blob(iso7816::kActivateFile), {0x00, 0x44, 0x00, 0x00}},
        {"GET CHALLENGE", hex2blob(iso7816::kGetChallenge), {0x00, 0x84, 0x00, 0x00}},
        {"INTERNAL AUTHENTICATE", hex2blob(iso7816::kInternalAuthenticate), {0x00, 0x88, 0x00, 0x00}},
        {"GENERATE ASYMMETRIC KEY PAIR", hex2blob(iso7816::kGenerateKeyPair), {0x00, 0x46, 0x00, 0x00}},
        {"PSO DECIPHER", hex2blob(iso7816::kDecipher), {0x00, 0x2A, 0x80, 0x86}},
        {"PSO ENCIPHER", hex2blob(iso7816::kEncipher), {0x00, 0x2A, 0x86, 0x80}},
        {"PSO COMPUTE DIGITAL SIGNATURE", hex2blob(iso7816::kComputeSignature), {0x00, 0x2A, 0x9E, 0x9A}},
        {"PSO HASH, input template", hex2blob(iso7816::kHashFromTemplate), {0x00, 0x2A, 0x90, 0xA0}},
        {"MSE SET DST", hex2blob(iso7816::kSetSignatureKey), {0x00, 0x22, 0x41, 0xB6}},
        {"MSE SET CT", hex2blob(iso7816::kSetCipherKey), {0x00, 0x22, 0x41, 0xB8}},
        {"MSE SET AT", hex2blob(iso7816::kSetAuthenticationKey), {0x00, 0x22, 0x41, 0xA4}},
        {"VERIFY", hex2blob(iso7816::Verify(0x81)), {0x00, 0x20, 0x00, 0x81}},
        {"VERIFY, reference 0", hex2blob(iso7816::Verify(0x00)), {0x00, 0x20, 0x00, 0x00}},
        {"CHANGE REFERENCE DATA", hex2blob(iso7816::ChangeReferenceData(0x01, 0x9F)), {0x00, 0x24, 0x01, 0x9F}},
        {"RESET RETRY COUNTER", hex2blob(iso7816::ResetRetryCounter(0x03, 0x0A)), {0x00, 0x2C, 0x03, 0x0A}},
        {"CHANGE REFERENCE DATA, old and new",
         hex2blob(iso7816::ChangeReferenceData(iso7816::reference_data::kOldAndNew, 0x81)),
         {0x00, 0x24, 0x00, 0x81}},
        {"CHANGE REFERENCE DATA, new only",
         hex2blob(iso7816::ChangeReferenceData(iso7816::reference_data::kNewOnly, 0x81)),
         {0x00, 0x24, 0x01, 0x81}},
        {"RESET RETRY COUNTER, new only",
         hex2blob(iso7816::ResetRetryCounter(iso7816::reference_data::kResetWithNew, 0x81)),
         {0x00, 0x2C, 0x02, 0x81}},
        {"MSE RESTORE", hex2blob(iso7816::RestoreEnvironment(0xE1)), {0x00, 0x22, 0xF3, 0xE1}},
        {"READ BINARY from the start, Le 0", iso7816::ReadBinary(0, 0x00), {0x00, 0xB0, 0x00, 0x00, 0x00}},
        {"READ BINARY at an offset", iso7816::ReadBinary(0x1234, 0x08), {0x00, 0xB0, 0x12, 0x34, 0x08}},
        {"UPDATE BINARY at an offset", hex2blob(iso7816::UpdateBinary(0x01F0)), {0x00, 0xD6, 0x01, 0xF0}},
        {"SELECT MF", hex2blob(iso7816::kSelectMasterFile), {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}},
        {"SELECT MF, no response",
         hex2blob(iso7816::kSelectMasterFileNoResponse),
         {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}},
    };
    for (const auto& row : rows) {
        // EXPECT rather than ASSERT, so that one wrong header does not hide others further down
        // the table.
        EXPECT_EQ(row.header, row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tul
