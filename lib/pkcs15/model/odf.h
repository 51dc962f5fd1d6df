#pragma once

#include <array>
#include <string_view>

#include "lib/pkcs15/model/path.h"

namespace tul {

/// The directories that the ODF can name, by the number of their context tag.
enum class DirectoryKind : uint8_t {
    PrKDF,
    PuKDF,
    TrustedPuKDF,
    SKDF,
    CDF,
    TrustedCDF,
    UsefulCDF,
    DODF,
    AODF,
};

/// The object directory file: where each directory lies.
class PKCS15ODF {
public:
    /// Takes the first entry of each kind. Throws the coder's error for a body that is not a run of elements.
    void Import(const Blob& body);
    /// The entries that have a path.
    Blob Export() const;

    const PKCS15PathOrObjects& GetEntry(DirectoryKind kind) const { return entries_.at(static_cast<size_t>(kind)); }
    /// Names another file for a directory that has a path.
    void MoveEntry(DirectoryKind kind, const Blob& path) {
        entries_.at(static_cast<size_t>(kind)).path.efidOrPath = path;
    }

private:
    std::array<PKCS15PathOrObjects, static_cast<size_t>(DirectoryKind::AODF) + 1> entries_;
};

/// Where the ODF's file has the last file id of `path` in its entry of that kind: the offset of those two bytes, which
/// one command changes to name another file. Throws "the card was changed by another program." in the name of `where`
/// if that entry does not name the path.
size_t OffsetOfDirectoryFileId(const Blob& odfFile, DirectoryKind kind, const Blob& path, std::string_view where);

}  // namespace tul
