#include "lib/pkcs15/pkcs15_record_token.h"

#include <functional>

#include "lib/cards/apdu_builder.h"

namespace tul {
namespace {

const Blob kClearedRecord{0x00, 0x00};

}  // namespace

void PKCS15RecordToken::SelectDirectory(const Blob& path) {
    SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::EF, path);
}

void PKCS15RecordToken::RequireRecordSize(const Blob& record, std::string_view operation) const {
    // A record that one command can't hold would be written in part, or not at all.
    if (record.size() > apdu::kMaxData) Fail("not enough memory.", operation);
}

Blob PKCS15RecordToken::ReadDirectoryBody(const Blob& path) {
    SelectDirectory(path);
    Blob body;
    try {
        uint8_t number = 1;
        for (Blob record = ReadDirectoryRecord(number); !record.empty(); record = ReadDirectoryRecord(++number)) {
            body += ObjectOfRecord(record);
            if (number == UINT8_MAX) break;
        }
    } catch (const std::exception&) {
        // The records read so far go with the error, which the caller judges.
        throw PartlyReadDirectory(body, std::current_exception());
    }
    return body;
}

void PKCS15RecordToken::AppendDFEntry(DirectoryKind kind, const Blob& der) {
    const Guard guard(*this);
    SelectDirectory(GetODFentryPath(kind));
    uint8_t number = 1;
    size_t objectsBefore = 0;
    for (Blob read = ReadDirectoryRecord(number); !read.empty(); read = ReadDirectoryRecord(++number)) {
        if (ObjectOfRecord(read).empty()) {
            const Blob record = RecordOf(number, der);
            RequireRecordSize(record, "AppendRecord");
            UpdateDirectoryRecord(number, record);
            // The directory in memory keeps the card's order, by which it is compared with the card.
            return PlaceNewEntry(kind, objectsBefore);
        }
        ++objectsBefore;
        if (number == UINT8_MAX) Fail("not enough memory.", "AppendRecord");
    }
    const Blob record = RecordOf(number, der);
    RequireRecordSize(record, "AppendRecord");
    AppendDirectoryRecord(number, record);
}

void PKCS15RecordToken::UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der) {
    const Guard guard(*this);
    SelectDirectory(GetODFentryPath(kind));
    uint8_t number = 1;
    for (Blob read = ReadDirectoryRecord(number); !read.empty(); read = ReadDirectoryRecord(++number)) {
        const Blob object = ObjectOfRecord(read);
        if (object.empty() || !HoldsObject(kind, object, before)) continue;
        const Blob record = der.empty() ? FreedRecord(read) : RecordOf(number, der);
        RequireRecordSize(record, "UpdateRecord");
        return UpdateDirectoryRecord(number, record);
    }
}

void PKCS15RecordToken::WriteDF(const Blob& /*path*/, const PKCS15BaseDF& /*directory*/) {
    Fail("not supported", "UpdateRecord");
}

void PKCS15RecordToken::AppendToDF(const Blob& /*path*/, const Blob& /*der*/) {
    Fail("not supported", "AppendRecord");
}

void PKCS15RecordToken::ResetDirectoryFile(const Blob& path) {
    ClearRecords(path, [](const Blob& /*object*/) {});
}

void PKCS15RecordToken::EraseDirectory(DirectoryKind kind) {
    PKCS15BaseDF& directory = GetDirectory(kind);
    if (directory.IsBlank()) return directory.Clear();
    // A failure at a later record leaves no entry in memory that the card no longer holds.
    ClearRecords(GetODFentryPath(kind), [&](const Blob& object) {
        for (size_t index = 0; index < directory.GetObjectCount(); ++index) {
            const PKCS15CommonObjectAttributes& entry = directory.ObjectAt(index);
            if (!HoldsObject(kind, object, entry.Export())) continue;
            if (kind == DirectoryKind::CDF) RelistCertificate(static_cast<const PKCS15CertificateObject&>(entry), {});
            return directory.RemoveObject(&entry);
        }
    });
    directory.Clear();
}

void PKCS15RecordToken::ClearRecords(const Blob& path, const std::function<void(const Blob& object)>& cleared) {
    const Guard guard(*this);
    SelectDirectory(path);
    uint8_t number = 1;
    for (Blob read = ReadDirectoryRecord(number); !read.empty(); read = ReadDirectoryRecord(++number)) {
        if (read.size() <= kClearedRecord.size()) continue;
        UpdateDirectoryRecord(number, kClearedRecord);
        if (const Blob object = ObjectOfRecord(read); !object.empty()) cleared(object);
    }
}

bool PKCS15RecordToken::HoldsObject(DirectoryKind kind, const Blob& record, const Blob& encoding) {
    // As read back, so that a record in a form of its own is found too.
    const auto holds = [&](auto directory) {
        directory.Import(record);
        return directory.GetObjectCount() > 0 && directory.At(0)->Export() == encoding;
    };
    switch (kind) {
        case DirectoryKind::CDF:
            return holds(PKCS15CertDF());
        case DirectoryKind::PrKDF:
        case DirectoryKind::PuKDF:
            return holds(PKCS15PrKDF());
        case DirectoryKind::SKDF:
            return holds(PKCS15SKDF());
        case DirectoryKind::DODF:
            return holds(PKCS15DODF());
        default:
            return false;
    }
}

}  // namespace tul
