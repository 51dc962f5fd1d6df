#pragma once

#include <array>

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

}  // namespace tul
