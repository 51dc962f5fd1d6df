// The structure, files and PINs of the AET layout on Java cards.

#include "lib/tokens/aet/java_aet_token.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/aet/aet_key_objects.h"

namespace tul {
namespace {

constexpr auto kSelectByFileId = iso7816::kSelectFile;
constexpr auto kCreateFile = "80E0";
constexpr auto kResizeFile = "80e20000";
constexpr auto kDeleteFile = "80E40000";
constexpr auto kTriesLeft = "8034000303";   // P2 is the PIN's reference
constexpr auto kFreeMemory = "00CA010206";  // GET DATA of the free memory

// 80E0: 10 kind (20: an EF), 11 structure (transparent), 12 size; 04 read rule and 05 write rule, each 01 with the PINs
// that open it. The user's PIN stands in for the PIN byte of the rules, and 01 is the security officer's.
constexpr auto kFileParameters = "1001201101021202ffff";
// Counted in bytes, not hex digits: the two bytes ffff at 8 and 9 are placeholders that CreateEF
// overwrites with the size, high byte first.
constexpr size_t kFileSizeAt = 8;
constexpr auto kPrivateReadRule = "04080106020103020101";
constexpr auto kFreeReadRule = "04020100";
constexpr auto kWriteRule = "05080106020103020101";
// Byte 6 is the first 03 after 0201 in both the private read rule and the write rule, so one index
// serves the two; a change to either string has to keep it there.
constexpr size_t kRulePinAt = 6;

constexpr uint16_t kDirectoryGrowth = 256;
constexpr uint8_t kDefaultPinReference = 0x03;
constexpr size_t kUserPinIndex = 0;
constexpr size_t kSOPinIndex = 1;
constexpr size_t kDefaultPinLength = 8;

// Only a PIN that is an SCardPIN has limits to compare with; a value for another kind passes
// unchecked, as does a short or empty one.
void RequireFits(ITokenPIN& pin, const Blob& value, const char* where) {
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    if (onCard && value.size() > onCard->GetLimits().max) throw PinLenRangeException("wrong PIN length", where);
}

Blob WithByte(std::string_view hex, size_t at, uint8_t value) {
    Blob bytes = hex2blob(hex);
    bytes[at] = value;
    return bytes;
}

}  // namespace

bool DetectP15JCOPAETToken(ISCardOS& os) {
    try {
        auto* java = dynamic_cast<JavaCardOS*>(&os);
        // An OS that is not a JavaCardOS gives a null pointer here and so false, without a
        // question to the card.
        return java && java->HasForeignPKCS15();
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateP15JCOPAETToken(ISCardOS& os) {
    return tulnew<P15JCOPAETToken>(RequireJavaCardOS(os, "CreateP15JCOPAETToken"));
}

P15JCOPAETToken::P15JCOPAETToken(JavaCardOS& os) : P15JCOPAETToken(os, kLayout, false) {}

P15JCOPAETToken::P15JCOPAETToken(JavaCardOS& os, const PKCS15Layout& layout, bool starcosKeyFormat)
    : TerminatedDirectories(os, layout), starcosKeyFormat_(starcosKeyFormat) {
    // The application is selected before its structure is read. While this constructor runs,
    // virtual calls reach this class's versions, not those of a derived layout, whose part of the
    // object does not exist yet.
    const Guard guard(*this);
    GetCardOS().SelectApp(applicationId_);
    ReadPKCS15Structure();
    ShowSerialNumberAsText();
}

void P15JCOPAETToken::SelectPKCS15Application() {
    GetCardOS().SelectMasterFile();
}

// Directories

void P15JCOPAETToken::WriteDF(const Blob& path, const PKCS15BaseDF& directory) {
    const Guard guard(*this);
    const Blob content = DirectoryFileOf(directory.Export());
    const uint16_t needed = pkcs15::FileSize(content.size());
    SelectPKCS15Application();
    const uint16_t size = SelectFile(path);
    // A card that does not tell the size gives FFFF, which is never below `needed`, so the file is
    // then written at the size it has. `grows` also records whether there is a resize to undo.
    const bool grows = size < needed && GrowDirectoryFile(path, size, needed);
    // SelectFile and the resize leave another file selected, while `path` leads from the MF.
    SelectPKCS15Application();
    try {
        OverwriteOrRestore(path, content);
    } catch (...) {
        // The room that the directory was given goes back to the card.
        if (grows) {
            pkcs15::Tolerate([&] {
                SelectPKCS15Application();
                ResizeEF(path, size);
            });
        }
        // The caller gets the failure of the write itself.
        throw;
    }
}

Blob P15JCOPAETToken::ReadDirectoryFile(const Blob& path) {
    SelectPKCS15Application();
    SelectFile(path);
    // Back to the MF, since the read takes the same path from there once more.
    SelectPKCS15Application();
    return GetCardOS().ReadBinary(path);
}

bool P15JCOPAETToken::GrowDirectoryFile(const Blob& path, size_t size, size_t needed) {
    SelectPKCS15Application();
    // Growing by more than asked spares a resize with each small addition: a file of 512 bytes
    // that needs 600 gets 768, one that needs 900 gets 900. Near the top the result stops at
    // 65535, the most that the two size bytes can say.
    const size_t grown = std::clamp<size_t>(size + kDirectoryGrowth, needed, UINT16_MAX);
    ResizeEF(path, static_cast<uint16_t>(grown));
    return true;
}

void P15JCOPAETToken::ResetDirectoryFile(const Blob& path) {
    const Guard guard(*this);
    SelectPKCS15Application();
    // The file keeps the size it has grown to; only its content is replaced, from offset 0.
    GetCardOS().UpdateBinary(path, DirectoryFileOf({}), 0);
}

// Files

Blob P15JCOPAETToken::WithinMasterFile(const Blob& path) {
    constexpr uint8_t kFromMasterFile[] = {0x3F, 0xFF};
    // At least one more byte pair has to follow in practice: 3FFF4302 becomes 4302, while 3FFF
    // alone stays as it is, so that the result is never empty.
    const bool fromMasterFile = path.size() > 3 && path[0] == kFromMasterFile[0] && path[1] == kFromMasterFile[1];
    return fromMasterFile ? path.slice(2) : path;
}

Blob P15JCOPAETToken::ReadFileOrThrow(const Blob& path, const ReadEnough& end) {
    return TerminatedDirectories::ReadFileOrThrow(WithinMasterFile(path), end);
}

uint16_t P15JCOPAETToken::SizeInAnswer(const Blob& answer) {
    const Blob sizeTag{0x80, 0x02};
    const auto found = std::search(answer.begin(), answer.end(), sizeTag.begin(), sizeTag.end());
    // The tag, its length and two size bytes make 4. An answer with 80 02 01 20 gives 0x0120, or
    // 288; one without the tag leaves `found` at the end and gives FFFF, as does one cut short.
    if (answer.end() - found < 4) return pkcs15::kNoFileId;
    return static_cast<uint16_t>(found[2] << 8 | found[3]);
}

uint16_t P15JCOPAETToken::SelectFile(const Blob& path) {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kSelectByFileId), path), "error select file", "P15JCOPAETToken::SelectFile");
    return SizeInAnswer(card.GetResponse());
}

void P15JCOPAETToken::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    const uint8_t pin = UserPinReference();
    Blob data = hex2blob(kFileParameters);
    data[kFileSizeAt] = static_cast<uint8_t>(size >> 8);
    data[kFileSizeAt + 1] = static_cast<uint8_t>(size);
    // The rules are fixed here for the file's life as far as this class goes: a private value
    // needs the user's PIN to be read, a public one does not, and writing needs a PIN for both.
    data += isPrivate ? WithByte(kPrivateReadRule, kRulePinAt, pin) : hex2blob(kFreeReadRule);
    data += WithByte(kWriteRule, kRulePinAt, pin);
    Require(GetCardAccess().SendAPDU(hex2blob(kCreateFile) + fileId, data), "error create file",
            "P15JCOPAETToken::CreateEF");
}

uint16_t P15JCOPAETToken::ResizeEF(const Blob& path, uint16_t size) {
    GetCardOS().SelectFile(SelectType::EF, path);
    // Taken from the answer to the selection, so it must be read before the resize command brings
    // an answer of its own.
    const uint16_t before = SizeInAnswer(GetCardAccess().GetResponse());
    Require(GetCardAccess().SendAPDU(hex2blob(kResizeFile), short2blob(size)), "Generate key pair failed",
            "P15JCOPAETToken::ResizeEF");
    return before;
}

void P15JCOPAETToken::DeleteEF(const Blob& fileId) {
    Require(GetCardAccess().SendAPDU(hex2blob(kDeleteFile), fileId), "error create file", "P15JCOPAETToken::DeleteEF");
}

void P15JCOPAETToken::ReplaceEF(const Blob& fileId, const FileImage& old, const FileImage& wanted) {
    // A resize keeps the access rule that CreateEF gave the file, so a value that turns private or
    // public can't stay in it.
    if (old.isPrivate != wanted.isPrivate) return PKCS15Token::ReplaceEF(fileId, old, wanted);
    const uint16_t size = ResizeEF(fileId, pkcs15::FileSize(wanted.content.size()));
    try {
        UpdateEF(fileId, wanted.content);
    } catch (...) {
        // The old value fits the file as it is now; then the file gives back the room it was given.
        pkcs15::Tolerate([&] { UpdateEF(fileId, old.content); });
        // FFFF means that the old size is unknown; resizing to it would ask for a file of 65535
        // bytes.
        if (size != pkcs15::kNoFileId) pkcs15::Tolerate([&] { ResizeEF(fileId, size); });
        throw;
    }
}

int32_t P15JCOPAETToken::GetFreePublicMemory() {
    try {
        ISCardAccess& card = GetCardAccess();
        if (!sw::IsSuccess(card.SendAPDU(kFreeMemory))) return -1;
        const Blob answer = card.GetResponse();
        // Only the first two bytes count. A refused command and a shorter answer end in -1 as
        // well.
        return answer.size() >= 2 ? blob2short(answer.slice(0, 2)) : -1;
    } catch (const Exception&) {
        // Free memory is shown, not relied on: -1 is unknown.
        return -1;
    }
}

// PINs

std::unique_ptr<ITokenPIN> P15JCOPAETToken::MakePIN(const Blob& /*label*/, const PKCS15PinAttributes& pin,
                                                    size_t index) {
    // The place in the AODF alone decides the role, not the label; entries from the third on get
    // no PIN object.
    if (index != kUserPinIndex && index != kSOPinIndex) return nullptr;
    const size_t longest = GetPinLengths(index).max;
    PinScheme scheme;
    // Only the greatest length is the card's: it fills every value up to it.
    scheme.limits = {1, longest ? longest : kDefaultPinLength};
    scheme.emptyPin = EmptyPin::Fails;
    scheme.format = {.encoding = PinFormat::Encoding::Filled, .fill = 0x00};
    scheme.changeMethod = PinChangeMethod::OneCommand;
    scheme.unlockNeedsFlag = false;
    const PinKind kind = index == kUserPinIndex ? PinKind::User : PinKind::SO;
    // A new user PIN that is too long is reported as by VERIFY, also by a change.
    if (kind == PinKind::User) scheme.wrongLengthWhere = "SCardPIN::VerifyPin";
    return tulnew<SCardPIN>(*this, kind, pin_flag::All, *ReferenceByte(pin.pinReference), Blob(), scheme);
}

void P15JCOPAETToken::VerifyUserPin(const Blob& pin) {
    // After a reset the card manager answers, not the applet whose PIN it is.
    const Guard guard(*this);
    GetCardOS().SelectApp(applicationId_);
    SCardToken::VerifyUserPin(pin);
}

void P15JCOPAETToken::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    // Both are checked before the SO PIN is presented.
    constexpr auto kWhere = "P15JCOPAETToken::UnlockUserPin";
    // A value that is too long thus costs none of the tries of the security officer's PIN.
    RequireFits(GetUserPin(), newPin, kWhere);
    RequireFits(GetSOPin(), soPin, kWhere);
    SCardToken::UnlockUserPin(soPin, newPin);
}

void P15JCOPAETToken::VerifySOPin(const Blob& pin) {
    RequireFits(GetSOPin(), pin, "P15JCOPAETToken::VerifySOPin");
    SCardToken::VerifySOPin(pin);
}

void P15JCOPAETToken::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    RequireFits(GetSOPin(), newPin, "P15JCOPAETToken::ChangeSOPin");
    SCardToken::ChangeSOPin(oldPin, newPin);
}

uint8_t P15JCOPAETToken::UserPinReference() {
    for (const auto& pin : pins_) {
        const auto* onCard = dynamic_cast<const SCardPIN*>(pin.get());
        // The first user PIN in `pins_` wins. While the list holds none, the reference is 03, the
        // same as in the rule constants.
        if (onCard && onCard->GetKind() == PinKind::User) return onCard->GetReference();
    }
    return kDefaultPinReference;
}

int32_t P15JCOPAETToken::GetPinRetries(uint8_t reference) {
    ISCardAccess& card = GetCardAccess();
    // Byte 3 of the command is P2, so the 03 in the constant only holds the place.
    const StatusWord status = card.SendAPDU(WithByte(kTriesLeft, 3, reference));
    ThrowCardFailure(status, "error get pin state", "P15JCOPAETToken::GetPinRetries");
    // Statuses that ThrowCardFailure lets pass, other than success, mean that the count is
    // unknown, not that no try is left.
    if (!sw::IsSuccess(status)) return -1;
    const Blob answer = card.GetResponse();
    // The count is the second byte: an answer of 00 03 gives 3, and a single byte gives -1.
    return answer.size() >= 2 ? answer[1] : -1;
}

}  // namespace tul
