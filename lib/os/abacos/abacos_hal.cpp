/*
 * Turns card operations into APDUs, sends them over the caller's card access and converts failing
 * status words into exceptions with a text for that command. Commands start as hex headers whose
 * P1 and P2 are filled in; the status word then goes through Check, which searches the command's
 * Errors table, and Response fetches the answer after that check. Nothing is stored here: the
 * current file and the verified secrets are state of the card, so a select has to come before
 * commands that act on the current file. GetRetryCounter skips Check, because there the status
 * word is the result.
 */
#include "lib/os/abacos/abacos_hal.h"
#include "lib/cards/apdu_builder.h"

#include <span>

#include "lib/cards/encoding/tlv.h"
#include "lib/cards/encoding/tlv_node.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

/// The text of a status word, or of a family of them where `mask` is not FFFF.
struct StatusText {
    StatusWord status;
    std::string_view text;
    // Bits that are 0 here are ignored in the card's status word. They must be 0 in `status` too,
    // or the entry can match nothing.
    StatusWord mask = 0xFFFF;
};

/// What one command answers to the status words that it can give.
struct Errors {
    // The method's name, which the exception carries as its origin.
    std::string_view where;
    // A view of one of the static tables below. The order of the entries counts, because Check
    // takes the first that matches.
    std::span<const StatusText> texts;
};

// Compares SW1 alone: 6C20 becomes 6C00.
constexpr StatusWord kFamily = 0xFF00;
// Leaves out the low digit, where a 63Cx status carries the remaining tries.
constexpr StatusWord kTriesFamily = 0xFFF0;

// The 62xx entries are warnings, and two of their texts say that the file was selected
// nevertheless. Check still throws for them, so a caller that wants to work with a deactivated or
// terminated file has to catch the exception.
constexpr StatusText kSelectTexts[] = {
    {0x6281, "corrupt header or data"},
    {0x6283, "file is deactivated (but selected)"},
    {0x6285, "file is terminated (but selected)"},
    {0x6A80, "illegal parameters"},
    {0x6A82, "file not found or reached last ADF with partial DF-Name"},
    {0x6A86, "illegal parameters P1 P2"},
};
constexpr StatusText kActivateTexts[] = {
    {0x6281, "file is corrupt"},
    {0x6285, "file is terminated"},
    {0x6300, "file was activated, but due to inconsistencies, no records were activated"},
    {0x6400, "the referenced file could not be activated"},
    {0x6700, "illegal parameter Lc or Le"},
    {0x6982, "access denied"},
    {0x6985, "cannot execute while multiple logical channels are open"},
    {0x6A80, "illegal parameter"},
    {0x6A82, "file not found"},
    {0x6A86, "illegal parameter P1 or P2"},
};
constexpr StatusText kDeleteTexts[] = {
    {0x6400, "can not write to EEPROM"},
    {0x6581, "error writing to EEPROM"},
    {0x6700, "illegal parameters Lc or Le"},
    {0x6982, "access denied"},
    {0x6985, "command can only be use in the basic channel. MF may not be deleted. EF/DF selection too long ago, "},
    {0x6A86, "illegal selection in P1 or P2"},
};
constexpr StatusText kCreateTexts[] = {
    {0x6581, "error writing to EEPROM"},
    {0x6700, "illegal parameters Lc or Le"},
    {0x6982, "access denied"},
    {0x6985,
     "can not execute while multiple logical channels are open, the current DF is deactivated/terminated or a path "
     "length > 8 would be created"},
    {0x6A80, "illegal parameters in data"},
    {0x6A81, "function not supported"},
    {0x6A84, "not enough memory in current DF"},
    {0x6A85, "TLV encoding of data contains errors"},
    {0x6A86, "p1,p2 have to be 0"},
    {0x6A89, "file exists in this DF"},
    {0x6A8A, "DF name already exists"},
};
constexpr StatusText kPutDataTexts[] = {
    {0x6283, "the current DF or EF is deactivated"},
    {0x6285, "current DF or EF is terminated"},
    {0x6400, "general execution error"},
    {0x6500, "error in EEPROM"},
    {0x6581, "error writing to EEPROM"},
    {0x6700, "illegal parameters Lc or Le or TLV corrupt"},
    {0x6981, "command incompatible with TLV structure"},
    {0x6982, "access denied"},
    {0x6984, "reference data not correct"},
    {0x6985,
     "MF not selected or multiple channels are open/ ICCSN has already been set/ internal symmetric key has to permit "
     "encrypt and decrypt/ option P2='E7: is only valid while the key is an imposter"},
    {0x6A80, "illegal data"},
    {0x6A81, "function not supported"},
    {0x6A84, "not enough memory in the current DF"},
    {0x6A85, "Lc does not match data TLV"},
    {0x6A88, "essential key component missing"},
};
constexpr StatusText kUpdateTexts[] = {
    {0x6281, "header of selected file is corrupt"},
    {0x6283, "file is deactivated"},
    {0x6285, "file is terminated"},
    {0x6400, "general execution error"},
    {0x6700, "illegal parameter Le Lc"},
    {0x6981, "filestructure not transparent"},
    {0x6982, "access denied"},
    {0x6985, "file is not accessible for multiple logical channels"},
    {0x6986, "no EF selected"},
    {0x6A82, "referenced file not found"},
    {0x6A84, "not enough memory in file"},
    {0x6A87, "data exceeds end of file"},
    {0x6B00, "illegal parameter P1 P2"},
};
constexpr StatusText kReadTexts[] = {
    {0x6281, "header or data or the selected file are corrupt"},
    {0x6282, "end of file"},
    {0x6283, "file is deactivated"},
    {0x6285, "file is terminated"},
    {0x6400, "general execution error"},
    {0x6700, "illegal parameter Le Lc"},
    {0x6981, "no transparent file structure"},
    {0x6982, "acces denied"},
    {0x6986, "no EF selected"},
    {0x6A82, "referenced file not found"},
    {0x6B00, "illegal parameters P1 P2"},
};
// The masked 63C0 entry covers a wrong PIN with any number of tries left, zero included, while a
// secret that is already blocked answers 6983 and gets a text of its own.
constexpr StatusText kVerifyTexts[] = {
    {0x6400, "general execution error"},
    {0x6581, "error writing to EEPROM"},
    {0x6700, "wrong length"},
    {0x6982, "access denied"},
    {0x6983, "retry count exceeded"},
    {0x6984, "invalid referenced secret"},
    {0x6985, "the transport-pin requires a user pin"},
    {0x6A80, "Format 2 PIN expected"},
    {0x6A81, "function not supported"},
    {0x6A86, "illegal parameters P1 P2 "},
    {0x6A88, "referenced Passwort/PIN not found"},
    {0x63C0, "verification failed", kTriesFamily},
};
constexpr StatusText kChangeTexts[] = {
    {0x63C0, "login failed", kTriesFamily},
    {0x6581, "error writing to EEPROM"},
    {0x6700, "illegal parameter Lc oder Le"},
    {0x6982, "access denied"},
    {0x6983, "retry count exceeded"},
    {0x6984, "illegal PIN/Passwort referenced"},
    {0x6985, "can not execute while multiple logical channels are open"},
    {0x6A80, "illegal parameter"},
    {0x6A81, "transport pin not supported"},
    {0x6A88, "referenced secret not found"},
};
/// GENERATE and GET PUBLIC KEY differ only in the text of 6A86.
#define KLVR_ABACOS_KEY_TEXTS(illegalP1P2)                                                                           \
    {0x6283, "current DF or key deactivated"}, {0x6285, "the current DF is terminated or the secret is corrupt"},    \
        {0x6400, "general execution error"}, {0x6581, "error writing to EEPROM"},                                    \
        {0x6600, "security violation, private and public component do not match"},                                   \
        {0x6700, "illegal parameter Lc or Le"}, {0x6821, "key data is corrupt"}, {0x6982, "access denied"},          \
        {0x6984, "illegal reference data"},                                                                          \
        {0x6985,                                                                                                     \
         "Can not read public key from terminated/deactivated DF. Can not read while multiple logical channels are " \
         "open"},                                                                                                    \
        {0x6A80, "illegal parameters (i.e syntax)"}, {0x6A81, "function not supported"},                             \
        {0x6A84, "not enough memory in current DF"}, {0x6A85, "Lc does not mathc TLV structure of data"},            \
        {0x6A86, illegalP1P2}, {0x6A88, "key not available"},                                                        \
        {0x6C00, "returning the public key requires extended length"}, {                                             \
        0x6C00, "incorrect Le", kFamily                                                                              \
    }
// In both key tables the exact 6C00 entry stands before the 6Cxx family. With the two swapped, the
// family would also catch 6C00 and the hint about extended length would be lost; 6C10 gets the
// family's text.
constexpr StatusText kGenerateTexts[] = {KLVR_ABACOS_KEY_TEXTS("illegal parameters P1 orP2")};
constexpr StatusText kPublicKeyTexts[] = {KLVR_ABACOS_KEY_TEXTS("illegal parameters P1 or P2")};
#undef KLVR_ABACOS_KEY_TEXTS
// 63CF is matched exactly here, without the mask of the PIN tables, so a status such as 63C2 falls
// through to the text for unexpected errors.
constexpr StatusText kSecurityOperationTexts[] = {
    {0x63CF, "verificationdata or padding incorrect"},
    {0x6600, "private and public key do not match"},
    {0x6700, "Lc or Le does not match key"},
    {0x6982, "Access denied or DF not active"},
    {0x6983, "retry count exceeded"},
    {0x6984, "key lock due to inconsistencies or required data missing"},
    {0x6985, "key not permitted for this operation"},
    {0x6A80, "illegal construction of data field"},
    {0x6A81, "Certificate Profile Identifier unknown or Hash-Algorithmus not permitted"},
    {0x6A86, "illegal parameters p1 p2"},
    {0x6A88, "key or required data not found "},
};
// The exact 6C00 entry has to precede the 6Cxx family here as well. The 61xx family makes an
// answer with more data waiting an error, so a truncated object is not returned as if it were
// whole.
constexpr StatusText kGetDataTexts[] = {
    {0x6281, "TLV data inconsistent"},
    {0x6400, "general execution error"},
    {0x6700, "illegal parameters Lc or Le"},
    {0x6981, "command is incompatible with file structure"},
    {0x6982, "access denied"},
    {0x6985, "command unavailable in this state"},
    {0x6986, "no file selected"},
    {0x6A81, "option not supported"},
    {0x6A86, "illegal parameter P1 or P2"},
    {0x6A88, "data object not found"},
    {0x6B00, "illegal parameter P1 or P2"},
    {0x6C00, "extended length required"},
    {0x6100, "response truncated", kFamily},
    {0x6C00, "Le wrong", kFamily},
};

constexpr Errors kSelectMF{"ABACOSHAL::SelectMF", kSelectTexts};
// Also used by SelectParentDF and SelectApplicationForLifeCycle, so the origin in an exception
// does not tell which of the three failed.
constexpr Errors kSelectDF{"ABACOSHAL::SelectDF", kSelectTexts};
constexpr Errors kSelectEF{"ABACOSHAL::SelectEF", kSelectTexts};
constexpr Errors kActivate{"ABACOSHAL::Activate", kActivateTexts};
constexpr Errors kDelete{"ABACOSHAL::DeleteFile", kDeleteTexts};
constexpr Errors kCreate{"ABACOSHAL::CreateFile", kCreateTexts};
constexpr Errors kPutData{"ABACOSHAL::PutData", kPutDataTexts};
constexpr Errors kUpdate{"ABACOSHAL::UpdateBinary", kUpdateTexts};
constexpr Errors kRead{"ABACOSHAL::ReadBinary", kReadTexts};
constexpr Errors kVerify{"ABACOSHAL::Verify", kVerifyTexts};
constexpr Errors kChange{"ABACOSHAL::ChangeReferenceData", kChangeTexts};
constexpr Errors kGenerate{"ABACOSHAL::GenerateAsymmetricKeyPair", kGenerateTexts};
constexpr Errors kPublicKey{"ABACOSHAL::GetPublicKey", kPublicKeyTexts};
constexpr Errors kSecurityOperation{"ABACOSHAL::PerformSecurityOperation", kSecurityOperationTexts};
constexpr Errors kGetData{"ABACOSHAL::GetData", kGetDataTexts};

/// Only 9000 is success here.
void Check(StatusWord status, const Errors& errors) {
    // Returning for this one value alone sends the warnings 62xx and the 61xx statuses on to the
    // exception too.
    if (status == sw::Ok) return;
    // Stays in place when no entry matches, so a status word that the table lacks is thrown as
    // well, not ignored.
    std::string_view text = "unexpected error";
    for (const StatusText& entry : errors.texts) {
        // For 63C2 and the mask FFF0 the left side is 63C0, which matches the entry for failed
        // tries. The exception below still receives the full 63C2, from which the caller can read
        // the two tries left.
        if ((status & entry.mask) == entry.status) {
            text = entry.text;
            break;
        }
    }
    throw SmartcardException(text, errors.where, status);
}

// Overwrites bytes 2 and 3 of the decoded header, so `hex` must hold at least four bytes: CLA,
// INS, P1, P2. Whatever P1 and P2 the constant had are lost.
Blob Header(std::string_view hex, uint8_t p1, uint8_t p2) {
    Blob header = hex2blob(hex);
    header[2] = p1;
    header[3] = p2;
    return header;
}

// The status argument is evaluated before the body runs, so the command has already been sent when
// GetResponse is called. On failure Check throws and the answer is not fetched.
Blob Response(ISCardAccess& access, StatusWord status, const Errors& errors) {
    Check(status, errors);
    return access.GetResponse();
}

// High and Low split a file offset into P1 and P2: 0x01FE gives 01 and FE.
uint8_t High(uint16_t value) {
    return static_cast<uint8_t>(value >> 8);
}
uint8_t Low(uint16_t value) {
    return static_cast<uint8_t>(value);
}
// Drops the upper three bits, so 0x81 and 0x01 name the same secret.
uint8_t SecretReference(uint8_t reference) {
    return reference & 0x1F;
}
// Sets the top bit over the low five: key 3 becomes 0x83, and 0x83 stays 0x83, so a reference that
// already has the bit can be passed too.
uint8_t KeyReference(uint8_t reference) {
    return 0x80 | (reference & 0x1F);
}

constexpr auto kSelect = iso7816::kSelectFileNoResponse;
using iso7816::kActivateFile;
using iso7816::kCreateFile;
using iso7816::kDeleteFile;
// Ends after P1 because the object supplies the rest: its tag becomes P2, its length Lc and its
// value the data. The object 85 02 01 02 is sent as 00 DA 01 85 02 01 02.
constexpr auto kPutDataHeader = "00DA01";
using iso7816::kUpdateBinary;
constexpr auto kVerifyHeader = iso7816::Verify(0x00);
constexpr auto kChangeHeader = iso7816::ChangeReferenceData(0x00, 0x00);
constexpr auto kGenerateCommand = "0046860000";  // No Le.
// The last three bytes are an Le of extended form, 00 00 00, since a public-key template can be
// longer than the 256 bytes that a short Le can ask for.
constexpr auto kGetPublicKeyCommand = "00468300000000";
// The fourth byte is P2, replaced by the tag in GetData; the fifth is a short Le of 00, which asks
// for up to 256 bytes.
constexpr auto kGetDataCommand = "00CA010000";
constexpr uint8_t kFcpTemplate = 0x6F;
constexpr uint8_t kByName = 0x04;
/// What a SELECT that asks for them answers: the control parameters, and among them the life cycle status.
constexpr uint8_t kReturnFcp = 0x04;
constexpr uint8_t kControlParameters = 0x62;
constexpr uint8_t kLifeCycle = 0x8A;
constexpr uint8_t kAnyLength = 0x00;
// The largest Lc of a short APDU, one less than a read can fetch.
constexpr size_t kUpdatePiece = 255;
// What a short Le of 00 stands for.
constexpr size_t kReadPiece = 256;
constexpr size_t kMaxShortData = 255;
// An offset has 15 bits. In ISO 7816-4 the top bit of P1 switches READ and UPDATE BINARY to a
// short file identifier, so it must stay 0 for P1 and P2 to be read as an offset.
constexpr uint16_t kOffsetMask = 0x7FFF;
// Serves both as the limit of digits and as the size of the block in bytes.
constexpr size_t kFormat2Digits = 8;

}  // namespace

// Sends the select header as it stands, without a file identifier, which ISO 7816-4 takes as the
// MF. This gives a known starting point wherever the card was before.
void ABACOSHAL::SelectMF(ISCardAccess& access) {
    Check(access.SendAPDU(hex2blob(kSelect)), kSelectMF);
}

// P1 01 looks for a DF directly below the current one, so the parent must be selected first. P2 0C
// asks for no answer data.
void ABACOSHAL::SelectDF(ISCardAccess& access, uint16_t fileId) {
    Check(access.SendAPDU(Header(kSelect, 0x01, 0x0C), short2blob(fileId)), kSelectDF);
}

std::optional<uint8_t> ABACOSHAL::SelectApplicationForLifeCycle(ISCardAccess& access, const Blob& name) {
    const Blob answer =
        Response(access, access.SendAPDU(Header(kSelect, kByName, kReturnFcp), name, kAnyLength), kSelectDF);
    // The status is nested: 8A is looked up inside the value of 62, not in the whole answer.
    const std::optional<Blob> parameters = FindTLVValue(answer, kControlParameters);
    const std::optional<Blob> state = parameters ? FindTLVValue(*parameters, kLifeCycle) : std::nullopt;
    // A missing template, a missing 8A or a value that is not one byte long gives nullopt,
    // although the application is selected by then. A select that fails is thrown instead.
    if (!state || state->size() != 1) return std::nullopt;
    return state->front();
}

// P1 02 searches the current DF, so the same identifier can reach different files depending on the
// DF selected before.
void ABACOSHAL::SelectEF(ISCardAccess& access, uint16_t fileId) {
    Check(access.SendAPDU(Header(kSelect, 0x02, 0x0C), short2blob(fileId)), kSelectEF);
}

// P1 03 goes up one level and needs no identifier, hence no data.
void ABACOSHAL::SelectParentDF(ISCardAccess& access) {
    Check(access.SendAPDU(Header(kSelect, 0x03, 0x0C)), kSelectDF);
}

void ABACOSHAL::Activate(ISCardAccess& access) {
    Check(access.SendAPDU(hex2blob(kActivateFile)), kActivate);
}

void ABACOSHAL::ActivateFID(ISCardAccess& access, uint16_t fileId) {
    Check(access.SendAPDU(hex2blob(kActivateFile), short2blob(fileId)), kActivate);
}

// The command names no file. What gets deleted is decided by the last selection, so select the
// target directly before this call.
void ABACOSHAL::DeleteFile(ISCardAccess& access) {
    Check(access.SendAPDU(hex2blob(kDeleteFile)), kDelete);
}

void ABACOSHAL::CreateFile(ISCardAccess& access, uint8_t type, const Blob& fcp) {
    // The tag and the length byte of the template take two of the 255 bytes that a short Lc
    // allows, which leaves 253 for the FCP. A longer one is refused before anything is sent, so
    // this exception has no status word from the card.
    if (fcp.size() > kMaxShortData - 2) throw SmartcardException("illegal parameters Lc or Le", kCreate.where);
    const Blob data = Blob{kFcpTemplate, static_cast<uint8_t>(fcp.size())} + fcp;
    Check(access.SendAPDU(Header(kCreateFile, type, 0x00), data), kCreate);
}

// The length field inside the object doubles as Lc and must therefore match the bytes that follow
// it; nothing is recomputed here.
void ABACOSHAL::PutData(ISCardAccess& access, const Blob& object) {
    Check(access.SendAPDU(hex2blob(kPutDataHeader) + object), kPutData);
}

void ABACOSHAL::UpdateBinary(ISCardAccess& access, const Blob& data, uint16_t offset) {
    // The second half of the condition lets empty data through once, so that one command without
    // data is still sent. For 600 bytes the pieces are 255, 255 and 90, at 0, 255 and 510 from the
    // offset. Each is checked on its own: if the second fails, the first is already written.
    for (size_t done = 0; done < data.size() || (data.empty() && done == 0); done += kUpdatePiece) {
        const auto at = static_cast<uint16_t>((offset + done) & kOffsetMask);
        const Blob piece = data.slice(done, std::min(kUpdatePiece, data.size() - done));
        Check(access.SendAPDU(Header(kUpdateBinary, High(at), Low(at)), piece), kUpdate);
        // Needed because the step of 255 would otherwise be the sole end of the loop for empty
        // data; the command has been sent once by now.
        if (data.empty()) break;
    }
}

Blob ABACOSHAL::ReadBinary(ISCardAccess& access, uint16_t offset, uint8_t le) {
    return Response(access, access.SendAPDU(iso7816::ReadBinary(offset, le)), kRead);
}

Blob ABACOSHAL::ReadEF(ISCardAccess& access, uint16_t offset, uint8_t le) {
    // A nonzero Le is a single read, so at most 255 bytes come back and its errors, a wrong offset
    // included, reach the caller.
    if (le != 0) return ReadBinary(access, offset, le);
    Blob content;
    // A file of 600 bytes is read as 256, 256 and 88, and the short piece ends the loop. One of
    // 512 bytes gives two full pieces, and the third read starts at the end of the file, where the
    // card's refusal ends the loop.
    for (size_t at = offset; at < kOffsetMask; at += kReadPiece) {
        Blob piece;
        try {
            piece = ReadBinary(access, static_cast<uint16_t>(at), 0);
        } catch (const SmartcardException& error) {
            // A file whose size is a multiple of 256 ends so.
            if (error.code() == sw::WrongOffset) break;
            // Other errors discard the pieces read so far, so a caller gets no partial content.
            throw;
        }
        content += piece;
        if (piece.size() != kReadPiece) break;
    }
    return content;
}

// The value is sent as given. For a PIN kept in format 2 the caller has to build the block with
// createFormat2Pin first.
void ABACOSHAL::Verify(ISCardAccess& access, uint8_t reference, const Blob& pin) {
    Check(access.SendAPDU(Header(kVerifyHeader, 0x00, SecretReference(reference)), pin), kVerify);
}

StatusWord ABACOSHAL::GetRetryCounter(ISCardAccess& access, uint8_t reference) {
    // Without data VERIFY does not present a PIN, and the card answers with the state of the
    // secret. That state is usually not 9000, so Check would turn an ordinary answer into an
    // exception; ABACOSRetriesFromSW interprets it.
    return access.SendAPDU(Header(kVerifyHeader, 0x00, SecretReference(reference)));
}

void ABACOSHAL::ChangeReferenceData(ISCardAccess& access, uint8_t reference, const Blob& oldValue,
                                    const Blob& newValue) {
    // The two values follow each other with nothing to mark the border, so their lengths must be
    // what the card expects; two format 2 blocks make 16 bytes.
    Check(access.SendAPDU(Header(kChangeHeader, 0x00, SecretReference(reference)), oldValue + newValue), kChange);
}

// P1 01 tells the card that the old value is absent, so the secret has to be verified beforehand
// for the card to accept this.
void ABACOSHAL::ChangeReferenceDataNew(ISCardAccess& access, uint8_t reference, const Blob& newValue) {
    Check(access.SendAPDU(Header(kChangeHeader, 0x01, SecretReference(reference)), newValue), kChange);
}

void ABACOSHAL::GenerateAsymmetricKeyPair(ISCardAccess& access, uint8_t keyReference) {
    Blob command = hex2blob(kGenerateCommand);
    command[3] = KeyReference(keyReference);
    // Cuts the fifth byte of the constant, so the bare four-byte header goes out and no key is
    // requested in the answer; GetPublicKey reads it separately.
    command.resize(4);
    Check(access.SendAPDU(command), kGenerate);
}

Blob ABACOSHAL::GetPublicKey(ISCardAccess& access, uint8_t keyReference) {
    Blob command = hex2blob(kGetPublicKeyCommand);
    command[3] = KeyReference(keyReference);
    return Response(access, access.SendAPDU(command), kPublicKey);
}

Blob ABACOSHAL::PerformSecurityOperation(ISCardAccess& access, const Blob& data) {
    const Blob header = hex2blob(iso7816::kDecipher);
    // A short Lc ends at 255, so a 256-byte block, as for a 2048-bit RSA key, already needs the
    // extended form. In both forms an Le of zero asks for the longest answer that form allows.
    const StatusWord status = data.size() <= kMaxShortData ? access.SendAPDU(header, data, 0x00)
                                                           : access.SendExtendedAPDU(header, data, 0x0000);
    return Response(access, status, kSecurityOperation);
}

// Reads from whatever is selected, which is why GetChipInfo selects the MF before it asks for the
// production data.
Blob ABACOSHAL::GetData(ISCardAccess& access, uint8_t tag) {
    Blob command = hex2blob(kGetDataCommand);
    command[3] = tag;
    return Response(access, access.SendAPDU(command), kGetData);
}

Blob ABACOSHAL::createFormat2Pin(std::string_view pin) {
    // The cut comes before the digit check, so characters after the eighth are neither used nor
    // tested.
    const std::string_view digits = pin.substr(0, kFormat2Digits);
    // Starting with F everywhere means that unused digits need no padding step. The PIN 12345
    // gives 25 12 34 5F FF FF FF FF.
    Blob block(kFormat2Digits, 0xFF);
    // The high nibble 2 is the format and the low one the number of digits, at most 8 after the
    // cut. An empty PIN gives 20 and seven bytes FF.
    block[0] = static_cast<uint8_t>(0x20 | digits.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            throw LogicalException("format2 pin only supports numeric pins", "ABACOSHAL::createFormat2Pin");
        }
        const auto digit = static_cast<uint8_t>(digits[i] - '0');
        uint8_t& byte = block[1 + i / 2];
        // Two digits share a byte, the even index in the high nibble. Each write keeps the other
        // nibble, so the last digit of an odd count leaves the F beside it.
        byte = i % 2 == 0 ? static_cast<uint8_t>((digit << 4) | (byte & 0x0F))
                          : static_cast<uint8_t>((byte & 0xF0) | digit);
    }
    return block;
}

Blob ABACOSHAL::ParsePublicKey(const Blob& answer) {
    return RSAPublicKeyOfTemplate(answer);
}

}  // namespace tul
