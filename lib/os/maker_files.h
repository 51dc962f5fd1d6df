#pragma once

#include <span>
#include <string>

#include "lib/core/blob.h"

namespace tul {

/// A chip maker's data: an operating-system package's cryptograms and code files, which are computed with keys that
/// only the maker holds and are not part of the product. Each lies in the folder "images" under KLVR_HOME and holds
/// exactly the bytes that go to the card.
struct MakerFile {
    /// Below "images", as "cardos/m4.01/CF13.bin".
    std::string name;
    size_t size;
};

/// The file's bytes. If it is missing or not of its size, SmartcardException names it.
Blob ReadMakerFile(const MakerFile& file);

/// Throws as ReadMakerFile for the first of them that cannot be read, so that a card is not changed for nothing.
void RequireMakerFiles(std::span<const MakerFile> files);

}  // namespace tul
