/*
 * Converts the directory record to an array of entries and back, with the same field order both
 * ways: type, private flag, info record, value record.
 */
#include "lib/tokens/zr/records.h"

#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

Blob ProfileDirectoryEntry::Export() const {
    return Blob{static_cast<uint8_t>(type), isPrivate} + short2blob(infoRecord) + short2blob(valueRecord);
}

ProfileDirectory ImportProfileDirectory(ByteView record) {
    // The braces below evaluate their reads from left to right, which keeps them in Export's
    // order. Bytes after the last entry are ignored.
    ByteReader in(record, [] { throw SmartcardException("damaged profile directory", "ImportProfileDirectory"); });
    ProfileDirectory directory;
    for (ProfileDirectoryEntry& entry : directory) entry = {ProfileObjectType{in.U8()}, in.U8(), in.U16(), in.U16()};
    return directory;
}

Blob ExportProfileDirectory(const ProfileDirectory& directory) {
    Blob record;
    for (const ProfileDirectoryEntry& entry : directory) record += entry.Export();
    return record;
}

}  // namespace tul
