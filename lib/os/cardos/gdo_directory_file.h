#pragma once

#include <memory>
#include <vector>

#include "lib/core/blob.h"
#include "lib/os/cardos/gdo_directory.h"

namespace tul::gdo {

/// The directory's file, in the GDO application.
inline constexpr uint16_t kDirectoryFile = 0x0001;

/// EF 0001 holds the directory from its first byte, and what follows it is ignored. Where a new one is longer than one
/// command of the card and the file has room for it twice, a copy goes first to the end of the file, which a pull
/// while the directory at the start is written leaves whole: the file's directory is then that copy.
struct DirectoryFile {
    /// Reads the file's directory; throws where neither the start nor a copy at the end holds one.
    explicit DirectoryFile(Blob bytes);

    struct Piece {
        size_t offset = 0;
        Blob bytes;
    };
    /// The writes, in this order, that give the file that directory: the bytes that differ, and the copy where they
    /// need more than one command of `piece` bytes. Before each and after it, the file holds a whole directory, the old
    /// one or the new, but where the file has no room for the copy.
    std::vector<Piece> WritesOf(const Blob& directory, size_t piece) const;

    Blob bytes;
    std::unique_ptr<CardOSM4_GDO> directory;
    /// Where the directory that counts begins: 0, or that of the copy where a pull cut the start short.
    size_t start = 0;

private:
    /// The head of a new directory of `size` bytes, after a byte 00 over the start of each copy behind the directory
    /// that holds another than the old one, but where the new directory keeps the byte there without writing it.
    std::vector<Piece> VoidingCopies(const Piece& head, size_t size) const;
};

}  // namespace tul::gdo
