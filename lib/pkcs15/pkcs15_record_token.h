#pragma once

#include <functional>

#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

/// A PKCS#15 application whose directories, the AODF too, are record files of one object a record. A deleted object
/// leaves a free record, which the next new object of that directory takes before a record is appended; the directory
/// in memory keeps the card's order. A family gives the commands and the form of the records.
class PKCS15RecordToken : public PKCS15Token {
protected:
    using PKCS15Token::PKCS15Token;

    Blob ReadAODFFile() override { return ReadDF(DirectoryKind::AODF); }
    /// The objects of the records in their order. A record that can't be read ends the directory; what came before it
    /// stays, thrown in a PartlyReadDirectory.
    Blob ReadDirectoryBody(const Blob& path) override;
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override;
    void UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der) override;
    /// A directory is never written whole: these throw.
    void WriteDF(const Blob& path, const PKCS15BaseDF& directory) override;
    void AppendToDF(const Blob& path, const Blob& der) override;
    /// Makes every record 00 00.
    void ResetDirectoryFile(const Blob& path) override;
    /// Record by record, each entry leaving memory as its record is cleared.
    void EraseDirectory(DirectoryKind kind) override;

    /// Selects the application and, in it, the directory's record file.
    void SelectDirectory(const Blob& path);
    /// Makes every record of the directory 00 00, and tells of each object as its record is cleared.
    void ClearRecords(const Blob& path, const std::function<void(const Blob& object)>& cleared);

    // The records of the selected file, read in the order of their numbers, from 1.

    /// Empty after the last.
    virtual Blob ReadDirectoryRecord(uint8_t number) = 0;
    virtual void UpdateDirectoryRecord(uint8_t number, const Blob& record) = 0;
    /// Appends the record, which becomes record `number`.
    virtual void AppendDirectoryRecord(uint8_t number, const Blob& record) = 0;
    /// The object that a record holds; empty for a free one.
    virtual Blob ObjectOfRecord(const Blob& record) const = 0;
    /// The record for an object that is to be record `number`.
    virtual Blob RecordOf(uint8_t number, const Blob& der) const = 0;
    /// What a record becomes when its object is deleted.
    virtual Blob FreedRecord(const Blob& record) const = 0;

    /// Whether the object of a record is that of the encoding, and not merely one of its iD or path.
    static bool HoldsObject(DirectoryKind kind, const Blob& object, const Blob& encoding);

private:
    /// Throws for a record that one command can't hold.
    void RequireRecordSize(const Blob& record, std::string_view operation) const;
};

}  // namespace tul
