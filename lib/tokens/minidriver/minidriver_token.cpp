/*
 * Finds, reads and writes the files of a card through two tables that the constructor reads into
 * memory. FindFile searches these held copies without going to the card, and the index that it
 * returns leads through FileIdentifier to the EF that ReadFileByIndex reads. A changed table entry
 * goes back to the card through WriteEntry, one entry at a time. The methods that send commands
 * take a Guard and then select the application, within which the file identifiers are looked up.
 */
#include "lib/tokens/minidriver/minidriver_token.h"

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/minidriver_layout.h"

namespace tul {
namespace {

constexpr auto kApplication = "d276000098c00001";
using minidriver_layout::kDirectoryTable;
using minidriver_layout::kFileTable;
constexpr uint16_t kFirstFile = 0xA200;
constexpr uint8_t kUserPin = 0x81;
constexpr uint8_t kSoPin = 0x82;

constexpr uint32_t kFileNotFound = 0x80100024;  // SCARD_E_FILE_NOT_FOUND
constexpr uint8_t kInUse = 1;
constexpr size_t kDirectoryNameAt = 2;
// In a file entry of 16 bytes, byte 0 tells whether it is in use, byte 2 holds the index of its
// directory, bytes 3 to 13 the name, and bytes 14 and 15 the size.
constexpr size_t kFileDirectoryAt = 2;
constexpr size_t kFileNameAt = 3;
constexpr size_t kFileNameSize = 11;
constexpr size_t kFileSizeAt = 14;

// As it never returns, callers with a result, such as GetPIN, need no return statement.
[[noreturn]] void NotSupported() {
    throw SmartcardException("function not supported.", "");
}

[[noreturn]] void NotBuilt(std::string_view what) {
    throw SmartcardException(what, "");
}

/// The entry `index` of a table, or an empty view past its end.
ByteView Entry(const Blob& table, size_t index, size_t size) {
    // Entry `index` ends at (index + 1) * size. A table of 40 bytes with entries of 16 holds
    // entries 0 and 1; entry 2 would end at 48, so it gives the empty view. Callers must test for
    // that before they index into it.
    if ((index + 1) * size > table.size()) return {};
    return ByteView(table).subspan(index * size, size);
}

/// The name of a field, up to its first zero byte.
std::string_view NameOf(ByteView field) {
    const auto* text = reinterpret_cast<const char*>(field.data());
    // Without a zero byte the whole field is the name, so a file name may fill all 11 bytes. The
    // view points into the table's own bytes and must not outlive them.
    return std::string_view(text, std::find(field.begin(), field.end(), 0) - field.begin());
}

bool SameName(std::string_view a, std::string_view b) {
    // Folds the ASCII letters alone, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

MiniDriverToken::MiniDriverToken(ISCardOS& os)
    : SCardToken(os),
      userPin_(tulnew<SCardPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, kUserPin, hex2blob(kApplication))),
      soPin_(tulnew<SCardPIN>(*this, PinKind::SO, pin_flag::Unblocks, kSoPin, hex2blob(kApplication))) {
    // FindFile is const and does not load the tables itself, so they are read here. An exception
    // from either read leaves no token.
    LoadTable(directoryTable_, kDirectoryTable);
    LoadTable(fileTable_, kFileTable);
}

TokenState MiniDriverToken::GetTokenState() {
    NotSupported();
}
int32_t MiniDriverToken::GetSupportedKeyTypes() {
    NotSupported();
}
std::string MiniDriverToken::GetProfileName() {
    NotSupported();
}
Blob MiniDriverToken::GetTokenData() {
    NotSupported();
}
std::unique_ptr<IKey> MiniDriverToken::GetKeyByCertificate(const Blob& /*certificate*/) {
    NotSupported();
}
void MiniDriverToken::ResetAppletState(const Blob& /*data*/) {
    NotSupported();
}
std::unique_ptr<IKey> MiniDriverToken::NewKey(KeyKind /*kind*/) {
    NotSupported();
}
void MiniDriverToken::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    NotSupported();
}
std::unique_ptr<IKey> MiniDriverToken::WriteKey(const IKey& /*key*/) {
    NotSupported();
}
IKey& MiniDriverToken::GetTokenKey(size_t /*index*/) {
    NotSupported();
}
size_t MiniDriverToken::GetTokenKeyCount() {
    NotSupported();
}
CertificateEntry MiniDriverToken::GetCertificate(size_t /*index*/) {
    NotSupported();
}
size_t MiniDriverToken::GetCertificateCount() {
    NotSupported();
}
ITokenPIN& MiniDriverToken::GetPIN(size_t /*index*/) {
    NotSupported();
}
size_t MiniDriverToken::GetPINCount() {
    NotSupported();
}
void MiniDriverToken::AuthenticateChallenge(const Blob& /*response*/) {
    NotBuilt("ToDo!");
}
void MiniDriverToken::ChangeAuthenticator(const Blob& /*newKey*/) {
    NotBuilt("ToDo!");
}
void MiniDriverToken::CreateDataFile(size_t /*index*/, uint16_t /*size*/, int32_t /*access*/) {
    NotBuilt("ToDo!");
}
bool MiniDriverToken::ContainerExists(size_t /*index*/) {
    NotBuilt("ToDo!");
}

// Entry 5 of the file table is EF A205, and the last one, 47, is EF A22F.
uint16_t MiniDriverToken::FileIdentifier(size_t index) {
    return static_cast<uint16_t>(kFirstFile + index);
}

void MiniDriverToken::SelectApplication() {
    GetCardOS().SelectApp(hex2blob(kApplication));
}

void MiniDriverToken::LoadTable(Blob& table, uint16_t fileId) {
    const Guard guard(*this);
    // Emptiness stands for "not read yet", so a table that came back empty is read again at the
    // next call.
    if (!table.empty()) return;
    SelectApplication();
    table = GetCardOS().ReadBinary(fileId);
}

void MiniDriverToken::LoadDirectoryTable() {
    LoadTable(directoryTable_, kDirectoryTable);
}

void MiniDriverToken::LoadFileTable() {
    LoadTable(fileTable_, kFileTable);
}

void MiniDriverToken::WriteEntry(const Blob& table, uint16_t fileId, size_t index, size_t size) {
    const Guard guard(*this);
    if ((index + 1) * size > table.size()) throw SmartcardException("invalid entry", "MiniDriverToken::WriteEntry");
    SelectApplication();
    // The index gives both the slice of the held table and its offset on the card: file entry 3 is
    // bytes 48 to 63, written at offset 48. The neighbouring entries are not rewritten.
    GetCardOS().UpdateBinary(fileId, table.slice(index * size, size), static_cast<uint16_t>(index * size));
}

void MiniDriverToken::WriteDirectoryEntry(size_t index) {
    WriteEntry(directoryTable_, kDirectoryTable, index, kDirectoryEntrySize);
}

void MiniDriverToken::WriteFileEntry(size_t index) {
    WriteEntry(fileTable_, kFileTable, index, kFileEntrySize);
}

Blob MiniDriverToken::ReadFileByIndex(size_t index) {
    const Guard guard(*this);
    SelectApplication();
    return GetCardOS().ReadBinary(FileIdentifier(index));
}

// The size in the file's entry stays as it was, and ReadFile goes by that size, not by the length
// written here.
void MiniDriverToken::WriteFileByIndex(size_t index, const Blob& content) {
    const Guard guard(*this);
    SelectApplication();
    GetCardOS().UpdateBinary(FileIdentifier(index), content, 0);
}

// Removes the EF alone; its table entry stays in use until it is changed and written separately.
// MiniDriverCardOS overrides this to delete in the administration phase.
void MiniDriverToken::DeleteFileByIndex(size_t index) {
    const Guard guard(*this);
    SelectApplication();
    GetCardOS().DeleteEF(FileIdentifier(index));
}

std::optional<size_t> MiniDriverToken::FindFile(std::string_view directory, std::string_view file) const {
    std::optional<size_t> directoryIndex;
    for (size_t i = 0; i < kDirectoryEntries && !directoryIndex; ++i) {
        const ByteView entry = Entry(directoryTable_, i, kDirectoryEntrySize);
        // The name runs from byte 2 to the end of the entry. An entry whose name begins with a
        // zero byte matches the empty name, by which GetCardInfo asks for the root.
        if (!entry.empty() && entry[0] == kInUse && SameName(NameOf(entry.subspan(kDirectoryNameAt)), directory)) {
            directoryIndex = i;
        }
    }
    if (!directoryIndex) return std::nullopt;
    for (size_t i = 0; i < kFileEntries; ++i) {
        const ByteView entry = Entry(fileTable_, i, kFileEntrySize);
        if (entry.empty() || entry[0] != kInUse) continue;
        // A file entry names its directory by that directory's place in the directory table, which
        // is why the directory is searched first.
        if (entry[kFileDirectoryAt] != *directoryIndex) continue;
        if (SameName(NameOf(entry.subspan(kFileNameAt, kFileNameSize)), file)) return i;
    }
    return std::nullopt;
}

Blob MiniDriverToken::ReadFile(std::string_view directory, std::string_view file) {
    const auto index = FindFile(directory, file);
    if (!index) throw MiniDriverException("file not found", "MiniDriverToken::WriteFile", kFileNotFound);
    const ByteView entry = Entry(fileTable_, *index, kFileEntrySize);
    // The low byte comes first: 34 12 is 0x1234, or 4660 bytes.
    const size_t size = entry[kFileSizeAt] | size_t{entry[kFileSizeAt + 1]} << 8;
    Blob content = ReadFileByIndex(*index);
    // The EF may be longer or shorter than the recorded size, so the content is cut or extended to
    // it.
    content.resize(size);
    return content;
}

const Blob& MiniDriverToken::GetCardInfo() {
    if (!cardInfo_) {
        Blob record = ReadFile("", "cardinfo");
        // ContainerExists of MiniDriverCardOS reads byte 55 of this record without a check of its
        // own, so a shorter file must still give all 64 bytes.
        record.resize(kCardInfoSize);
        cardInfo_ = std::move(record);
    }
    return *cardInfo_;
}

bool HasMiniDriverTables(ISCardOS& os) {
    try {
        // Starting at the MF makes the result independent of what was selected before; each later
        // selection builds on the one above it.
        os.SelectFile(SelectType::MasterFile, kMasterFileId);
        os.SelectFile(SelectType::DF, minidriver_layout::kTablesDF);
        os.SelectFile(SelectType::EF, kDirectoryTable);
        return true;
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

}  // namespace tul
