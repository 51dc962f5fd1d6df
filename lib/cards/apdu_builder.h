#pragma once

#include <array>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// The layout of a short command.
namespace apdu {
inline constexpr size_t kCla = 0;
inline constexpr size_t kIns = 1;
inline constexpr size_t kP1 = 2;
inline constexpr size_t kP2 = 3;
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kMaxData = 255;
}  // namespace apdu

/// The headers of ISO 7816-4, -8 and -9 commands, class 00, in the forms that many cards take as they stand, as
/// hexadecimal text.
namespace iso7816 {
// Files and data objects
inline constexpr char kSelectFile[] = "00a40000";               // SELECT by file identifier
inline constexpr char kSelectFileNoResponse[] = "00a4000c";     // SELECT by file identifier, no response data
inline constexpr char kSelectChildDfNoResponse[] = "00a4010c";  // SELECT a DF under the current DF, no response data
inline constexpr char kSelectEf[] = "00a40200";                 // SELECT an EF under the current DF
inline constexpr char kSelectByName[] = "00a40400";             // SELECT by DF name
inline constexpr char kSelectByNameNoResponse[] = "00a4040c";   // SELECT by DF name, no response data
inline constexpr char kSelectPathFromMf[] = "00a40800";         // SELECT by path from the MF
inline constexpr char kSelectPath[] = "00a40900";               // SELECT by path from the current DF
inline constexpr char kReadBinary[] = "00b00000";               // READ BINARY from offset 0
inline constexpr char kUpdateBinary[] = "00d60000";             // UPDATE BINARY from offset 0
inline constexpr char kAppendRecord[] = "00e20000";             // APPEND RECORD to the current EF
inline constexpr char kGetResponse[] = "00c00000";              // GET RESPONSE
inline constexpr char kGetDataObject[] = "00cb3fff";            // GET DATA, odd instruction, in the current DF
inline constexpr char kPutDataObject[] = "00db3fff";            // PUT DATA, odd instruction, in the current DF
inline constexpr char kCreateFile[] = "00e00000";               // CREATE FILE (ISO 7816-9)
inline constexpr char kDeleteFile[] = "00e40000";               // DELETE FILE, the current one or the one named
inline constexpr char kActivateFile[] = "00440000";             // ACTIVATE FILE, the current one or the one named

// Security
inline constexpr char kGetChallenge[] = "00840000";          // GET CHALLENGE
inline constexpr char kInternalAuthenticate[] = "00880000";  // INTERNAL AUTHENTICATE
inline constexpr char kGenerateKeyPair[] = "00460000";       // GENERATE ASYMMETRIC KEY PAIR
inline constexpr char kDecipher[] = "002a8086";              // PERFORM SECURITY OPERATION: DECIPHER
inline constexpr char kEncipher[] = "002a8680";              // PERFORM SECURITY OPERATION: ENCIPHER
inline constexpr char kComputeSignature[] = "002a9e9a";      // PERFORM SECURITY OPERATION: COMPUTE DIGITAL SIGNATURE
inline constexpr char kHashFromTemplate[] = "002a90a0";      // PERFORM SECURITY OPERATION: HASH, input template
inline constexpr char kSetSignatureKey[] = "002241b6";       // MANAGE SECURITY ENVIRONMENT: SET, template DST
inline constexpr char kSetCipherKey[] = "002241b8";          // MANAGE SECURITY ENVIRONMENT: SET, template CT
inline constexpr char kSetAuthenticationKey[] = "002241a4";  // MANAGE SECURITY ENVIRONMENT: SET, template AT

/// A header of the commands whose parameter bytes name a reference, as hexadecimal text like the names above. Its
/// text is its own: keep the header, not a view of it.
class Header {
public:
    constexpr Header(uint8_t ins, uint8_t p1, uint8_t p2) {
        const uint8_t bytes[] = {0x00, ins, p1, p2};
        for (size_t i = 0; i < apdu::kHeaderSize; ++i) {
            text_[2 * i] = kDigits[bytes[i] >> 4];
            text_[2 * i + 1] = kDigits[bytes[i] & 0x0F];
        }
    }
    constexpr operator std::string_view() const { return {text_.data(), text_.size()}; }

private:
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 2 * apdu::kHeaderSize> text_{};
};

/// VERIFY the reference data (a PIN) of the reference.
constexpr Header Verify(uint8_t reference) {
    return {0x20, 0x00, reference};
}
/// P1 of CHANGE REFERENCE DATA and RESET RETRY COUNTER: which data the command sends.
namespace reference_data {
inline constexpr uint8_t kOldAndNew = 0x00;     // CHANGE REFERENCE DATA: the current data and the new
inline constexpr uint8_t kNewOnly = 0x01;       // CHANGE REFERENCE DATA: the new data
inline constexpr uint8_t kResetWithNew = 0x02;  // RESET RETRY COUNTER: the new data, without a resetting code
}  // namespace reference_data

/// CHANGE REFERENCE DATA; P1 00 sends the old and the new data, 01 the new only.
constexpr Header ChangeReferenceData(uint8_t p1, uint8_t reference) {
    return {0x24, p1, reference};
}
/// RESET RETRY COUNTER; P1 00 sends the resetting code and the new data, 01 the code, 02 the new data, 03 neither.
constexpr Header ResetRetryCounter(uint8_t p1, uint8_t reference) {
    return {0x2C, p1, reference};
}
/// MANAGE SECURITY ENVIRONMENT: RESTORE the environment of the number.
constexpr Header RestoreEnvironment(uint8_t number) {
    return {0x22, 0xF3, number};
}
/// UPDATE BINARY of the current EF from the offset, its two bytes as P1 and P2.
constexpr Header UpdateBinary(uint16_t offset) {
    return {0xD6, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
}

// Whole commands of a fixed form
/// READ BINARY of the current EF from the offset, its two bytes as P1 and P2, asking for le bytes (0 asks for as many
/// as the card gives, up to 256).
Blob ReadBinary(uint16_t offset, uint8_t le);
/// SELECT of the MF by its identifier 3F00, with the FCI in the answer and with no response data.
inline constexpr char kSelectMasterFile[] = "00a40000023f00";
inline constexpr char kSelectMasterFileNoResponse[] = "00a4000c023f00";
}  // namespace iso7816

/// The header and, unless the data are empty, the low byte of their length and the data.
Blob ShortCommand(const Blob& header, const Blob& data);

/// Builds short ISO 7816-4 commands of one class byte.
class APDUBuilder {
public:
    explicit APDUBuilder(uint8_t cla = 0x00) : cla_(cla) {}

    Blob MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data = {}) const;
    Blob MakeAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data, uint8_t le) const;
    Blob MakeReadRecordAPDU(uint8_t p1, uint8_t p2, uint8_t le) const;

    // Data that no short command holds are a PinLenRangeException: a VERIFY whose Lc wrapped to 0 could succeed.
    Blob MakeVerifyAPDU(uint8_t p2, const Blob& pin) const;
    Blob MakeChangePinAPDU(uint8_t p1, uint8_t p2, const Blob& data) const;
    Blob MakeResetRetryCounterAPDU(uint8_t p1, uint8_t p2, const Blob& data) const;

private:
    Blob MakePinAPDU(uint8_t ins, uint8_t p1, uint8_t p2, const Blob& data) const;

    uint8_t cla_;
};

// Authentication and security environments
namespace iso7816 {
/// EXTERNAL AUTHENTICATE with the key of the reference, the algorithm known before.
constexpr Header ExternalAuthenticate(uint8_t reference) {
    return {0x82, 0x00, reference};
}
/// The control reference templates of MANAGE SECURITY ENVIRONMENT: digital signature (DST) and confidentiality (CT).
inline constexpr uint8_t kDigitalSignatureTemplate = 0xB6;
inline constexpr uint8_t kConfidentialityTemplate = 0xB8;
/// MANAGE SECURITY ENVIRONMENT: SET of the template for every operation (P1 F1).
constexpr Header SetForEveryOperation(uint8_t crt) {
    return {0x22, 0xF1, crt};
}
}  // namespace iso7816

}  // namespace tul
