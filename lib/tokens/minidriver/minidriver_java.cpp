#include "lib/tokens/minidriver/minidriver_java.h"

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/java_card_os.h"

namespace tul {
namespace {

constexpr auto kApplication = "d276000098c00001";
constexpr uint16_t kApplicationDF = 0xA000;
constexpr uint16_t kDirectoryTable = 0xA001;
constexpr uint16_t kFileTable = 0xA002;
constexpr uint16_t kFirstFile = 0xA200;
constexpr uint8_t kUserPin = 0x81;
constexpr uint8_t kSoPin = 0x82;

}  // namespace

MiniDriverJava::MiniDriverJava(ISCardOS& os)
    : MiniDriverToken(os),
      userPin_(tulnew<SCardPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, kUserPin, hex2blob(kApplication))),
      soPin_(tulnew<SCardPIN>(*this, PinKind::SO, pin_flag::Unblocks, kSoPin, hex2blob(kApplication))) {
    LoadDirectoryTable();
    LoadFileTable();
}

uint16_t MiniDriverJava::FileIdentifier(size_t index) {
    return static_cast<uint16_t>(kFirstFile + index);
}

void MiniDriverJava::SelectApplication() {
    GetCardOS().SelectApp(hex2blob(kApplication));
}

void MiniDriverJava::LoadTable(Blob& table, uint16_t fileId) {
    const Guard guard(*this);
    if (!table.empty()) return;
    SelectApplication();
    table = GetCardOS().ReadBinary(fileId);
}

void MiniDriverJava::LoadDirectoryTable() {
    LoadTable(directoryTable_, kDirectoryTable);
}

void MiniDriverJava::LoadFileTable() {
    LoadTable(fileTable_, kFileTable);
}

void MiniDriverJava::WriteEntry(const Blob& table, uint16_t fileId, size_t index, size_t size) {
    const Guard guard(*this);
    if ((index + 1) * size > table.size()) throw SmartcardException("invalid entry", "MiniDriverJava::WriteEntry");
    SelectApplication();
    GetCardOS().UpdateBinary(fileId, table.slice(index * size, size), static_cast<uint16_t>(index * size));
}

void MiniDriverJava::WriteDirectoryEntry(size_t index) {
    WriteEntry(directoryTable_, kDirectoryTable, index, kDirectoryEntrySize);
}

void MiniDriverJava::WriteFileEntry(size_t index) {
    WriteEntry(fileTable_, kFileTable, index, kFileEntrySize);
}

Blob MiniDriverJava::ReadFileByIndex(size_t index) {
    const Guard guard(*this);
    SelectApplication();
    return GetCardOS().ReadBinary(FileIdentifier(index));
}

void MiniDriverJava::WriteFileByIndex(size_t index, const Blob& content) {
    const Guard guard(*this);
    SelectApplication();
    GetCardOS().UpdateBinary(FileIdentifier(index), content, 0);
}

void MiniDriverJava::DeleteFileByIndex(size_t index) {
    const Guard guard(*this);
    SelectApplication();
    GetCardOS().DeleteEF(FileIdentifier(index));
}

namespace {

/// Whether the card OS, of exactly that class, has the tables' application.
template <class CardOS>
bool HasMiniDriverTables(ISCardOS& os) {
    if (typeid(os) != typeid(CardOS)) return false;
    try {
        os.SelectFile(SelectType::MasterFile, kMasterFileId);
        os.SelectFile(SelectType::DF, kApplicationDF);
        os.SelectFile(SelectType::EF, kDirectoryTable);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

bool DetectMiniDriverJava(ISCardOS& os) {
    return HasMiniDriverTables<JavaCardOS>(os);
}

std::unique_ptr<SCardToken> CreateMiniDriverJava(ISCardOS& os) {
    return tulnew<MiniDriverJava>(os);
}

}  // namespace tul
