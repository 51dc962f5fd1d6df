// zrProfile: the records, their cache and the directory.

#include <set>

#include "lib/pkcs15/card_files.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

// Spare bytes CreateRecord adds when it is given no size: 100 bytes of info get a file of 292, so
// a later update of up to 292 bytes fits in place.
constexpr size_t kRoomToGrow = 192;
constexpr size_t kMaxRecordSize = UINT16_MAX;
constexpr uint16_t kReservedFileId = 0xFFFF;

constexpr auto kNoMemory = "not enough memory.";
constexpr auto kChanged = "the card was changed by another program.";

[[noreturn]] void RefuseFullDirectory() {
    throw SmartcardException("no free record.", "zrProfile::GetFreeRecNr");
}

size_t CheckedIndex(size_t index) {
    if (index >= zrProfile::kEntryCount) throw OutOfRangeException("wrong parameter", "zrProfile::GetDirectoryEntry");
    return index;
}

}  // namespace

// An empty result means "not cached", whether the number was never stored or was dropped. A record
// that is really empty is therefore read from the card each time.
Blob zrProfile::GetCachedRecord(uint16_t number) {
    const Lock lock(lock_);
    const auto cached = recordCache_.find(Named(number));
    return cached == recordCache_.end() ? Blob() : cached->second;
}

void zrProfile::CacheRecord(uint16_t number, const Blob& content) {
    const Lock lock(lock_);
    // The directory stays out of the cache, so ReadRecord fetches it from the card each time.
    // RequireFreeEntries and RequireUnchanged depend on that to see what another program has
    // written. Storing an empty blob is how a cached record is dropped.
    if (number > kDirectoryRecord) recordCache_[Named(number)] = content;
}

Blob zrProfile::ReadRecord(uint16_t number) {
    if (number == kNoRecord) return {};
    const Lock lock(lock_);
    // GetCachedRecord takes lock_ again while it is held here, so the mutex has to be recursive. A
    // hit returns before any transaction or file selection.
    if (Blob cached = GetCachedRecord(number); !cached.empty()) return cached;

    const TransactionGuard transaction(GetCardAccess());
    SelectRecordFile();
    Blob content = GetCardOS().ReadBinary(number);
    CacheRecord(number, content);
    return content;
}

void zrProfile::UpdateRecord(uint16_t number, const Blob& content, bool /*isPrivate*/) {
    const Guard guard(*this);
    const Blob old = ReadRecord(number);
    // The card would refuse only the last piece, when the others have overwritten the record.
    if (content.size() > old.size()) throw SmartcardException(kNoMemory, "zrProfile::UpdateRecord");
    // Dropped before the first write, so that after a failure partway the next read asks the card
    // instead of returning content it may no longer hold.
    CacheRecord(number, {});
    // ReadRecord selects nothing when the cache answers, so the selection can't be left to it.
    SelectRecordFile();
    OverwriteRecord(number, content, old);
}

void zrProfile::OverwriteRecord(uint16_t number, const Blob& content, const Blob& old) {
    pkcs15::OverwriteOrRestore(old, content, [&](const Blob& bytes) { WriteRecordAt(number, bytes, 0); });
}

// Checked before the cast, because 65536 would wrap to 0, which CreateRecord takes as a request to
// work out the size itself.
uint16_t zrProfile::CheckedRecordSize(size_t size) {
    if (size > kMaxRecordSize) throw SmartcardException(kNoMemory, "zrProfile::CreateRecord");
    return static_cast<uint16_t>(size);
}

void zrProfile::CreateRecord(uint16_t number, const Blob& content, uint16_t size, bool isPrivate) {
    if (number == kNoRecord) return;
    // An empty value passed by WriteObject also arrives with size 0 and so gets a file of 192
    // bytes.
    if (size == 0) size = CheckedRecordSize(content.size() + kRoomToGrow);
    const Guard guard(*this);
    SelectRecordFile();
    // The second action clears the number first and then repeats the same creation.
    pkcs15::OverLeftover([&] { GetCardOS().CreateEF(number, size, isPrivate); },
                         [&] {
                             DeleteRecord(number);
                             GetCardOS().CreateEF(number, size, isPrivate);
                         });
    GetCardOS().UpdateBinary(number, content, 0);
}

void zrProfile::ReadDirectory() {
    const Lock lock(lock_);
    // The import runs before the assignment, so a damaged directory throws and leaves the copy in
    // memory as it was.
    directories_.at(CurrentApplication()) = ImportProfileDirectory(ReadRecord(kDirectoryRecord));
}

ProfileDirectoryEntry zrProfile::GetDirectoryEntry(size_t index) const {
    return GetApplicationEntry(CurrentApplication(), index);
}

ProfileDirectoryEntry zrProfile::GetApplicationEntry(uint8_t application, size_t index) const {
    return directories_.at(application)[CheckedIndex(index)];
}

void zrProfile::WriteRecordAt(uint16_t number, const Blob& data, uint16_t offset) {
    GetCardOS().UpdateBinary(number, data, offset);
}

// Writes one entry in place: with entries of six bytes, index 3 goes to offset 18. It selects
// nothing, so the caller must have the record file selected. The copy in memory changes only after
// the card has accepted the write.
void zrProfile::SetDirectoryEntry(size_t index, const ProfileDirectoryEntry& entry) {
    const Guard guard(*this);
    const auto offset = static_cast<uint16_t>(CheckedIndex(index) * ProfileDirectoryEntry::kSize);
    WriteRecordAt(kDirectoryRecord, entry.Export(), offset);
    directories_.at(CurrentApplication())[index] = entry;
}

std::vector<size_t> zrProfile::FindEntries(Type type, size_t first) const {
    std::vector<size_t> found;
    for (size_t index = first; index < kEntryCount; ++index) {
        if (GetDirectoryEntry(index).type == type) found.push_back(index);
    }
    return found;
}

size_t zrProfile::GetFreeRecNr() const {
    const std::vector<size_t> free = FindEntries(Type::Free);
    if (free.empty()) RefuseFullDirectory();
    return free.front();
}

void zrProfile::RequireFreeEntries(size_t count) {
    const Lock lock(lock_);
    // The count in memory is checked first, as it costs no command.
    if (FindEntries(Type::Free).size() < count) RefuseFullDirectory();

    // What looks free here would overwrite the other program's entries, and its keys.
    const ProfileDirectory onCard = ImportProfileDirectory(ReadRecord(kDirectoryRecord));
    for (size_t index = 0; index < kEntryCount; ++index) {
        // An entry that is free on the card passes even if memory still lists an object there. One
        // that is in use on the card must equal the copy in memory.
        if (onCard[index].type != Type::Free && onCard[index] != GetDirectoryEntry(index)) {
            throw SmartcardException(kChanged, "zrProfile::RequireFreeEntries");
        }
    }
}

void zrProfile::RequireUnchanged(size_t index) {
    constexpr auto kWhere = "zrProfile::RequireUnchanged";
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (ImportProfileDirectory(ReadRecord(kDirectoryRecord))[CheckedIndex(index)] != entry) {
        throw SmartcardException(kChanged, kWhere);
    }

    // An object that takes the place of a deleted one gets the very same entry.
    const Blob known = GetCachedRecord(entry.infoRecord);
    // With no cached info there is nothing to compare, and the equal directory entry has to
    // suffice.
    if (known.empty()) return;
    CacheRecord(entry.infoRecord, {});
    // The catch covers a failed read as well as a difference, since in both cases the cache no
    // longer holds the content to compare with.
    try {
        if (ReadRecord(entry.infoRecord) != known) throw SmartcardException(kChanged, kWhere);
    } catch (const Exception&) {
        CacheRecord(entry.infoRecord, known);  // Or a second attempt would pass.
        throw;
    }
}

uint16_t zrProfile::GetFreeKeyDF(uint16_t exclude) const {
    // The caller passes in exclude a number it has just chosen but that no entry names yet.
    // Entries marked FailedWrite count as used, too.
    std::set<uint16_t> used{kDirectoryRecord, exclude};
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        if (entry.type != Type::Free) used.insert({entry.infoRecord, entry.valueRecord});
    }
    // With the directory in record 1 and entries naming 2, 3 and 5, the result is 4, unless an
    // unlisted file sits there.
    for (uint16_t number = kDirectoryRecord; number != kReservedFileId; ++number) {
        if (!used.contains(number) && !HoldsUnlistedFile(number)) return number;
    }
    throw SmartcardException("No free key slot available.", "zrProfile::GetFreeKeyDF");
}

ProfileDirectoryEntry zrProfile::MakeDirectoryEntry(Type type, bool isPrivate, size_t /*infoSize*/,
                                                    size_t /*valueSize*/) const {
    if (type == Type::Free || type > Type::SecretKey) return {.type = type};
    const uint16_t info = GetFreeKeyDF(kNoRecord);
    const bool hasValue = type != Type::Container && type != Type::TokenInfo;
    // The info number is excluded here, or both searches would return the same record.
    return {type, isPrivate, info, hasValue ? GetFreeKeyDF(info) : kNoRecord};
}

size_t zrProfile::WriteInfo(const ProfileDirectoryEntry& entry, const Blob& info) {
    return WriteObject(entry, info, nullptr, "error during write info.", "zrProfile::WriteInfo");
}

size_t zrProfile::WriteInfoData(const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value) {
    return WriteObject(entry, info, &value, "error during write info or data.", "zrProfile::WriteInfoData");
}

size_t zrProfile::WriteObject(const ProfileDirectoryEntry& entry, const Blob& info, const Blob* value,
                              std::string_view error, std::string_view where) {
    // Both sizes are checked before the first command, so an object that is too large leaves no
    // trace in the directory.
    CheckedRecordSize(info.size() + kRoomToGrow);
    const uint16_t valueSize = value ? CheckedRecordSize(value->size()) : 0;
    const Guard guard(*this);
    RequireFreeEntries(1);
    const size_t index = GetFreeRecNr();
    try {
        CreateRecord(entry.infoRecord, info, 0, false);
        if (value) CreateRecord(entry.valueRecord, *value, valueSize, entry.isPrivate != 0);
        // The entry is written last, so a listed object has its records complete.
        SetDirectoryEntry(index, entry);
        return index;
    } catch (const SmartcardException& failure) {
        // The marker takes the slot meant for the object and keeps its record numbers. If writing
        // it fails too, that exception reaches the caller instead of this one.
        ProfileDirectoryEntry marker = entry;
        marker.type = Type::FailedWrite;
        SelectRecordFile();
        SetDirectoryEntry(index, marker);
        throw SmartcardException(error, where, failure.code());
    }
}

}  // namespace tul
