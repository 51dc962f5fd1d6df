#include "lib/os/cardos/gdo_directory_file.h"

#include <algorithm>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/exceptions.h"

namespace tul::gdo {
namespace {

constexpr uint8_t kSequence = 0x30;

/// The directory that begins at that offset and ends with the file; null if there is none.
std::unique_ptr<CardOSM4_GDO> CopyAt(const Blob& bytes, size_t offset) {
    if (bytes[offset] != kSequence) return nullptr;
    const std::optional<TLVHeader> header = ReadTLVHeader(ByteView(bytes).subspan(offset));
    if (!header || !header->length || offset + header->size + *header->length != bytes.size()) return nullptr;
    try {
        return std::make_unique<CardOSM4_GDO>(bytes.slice(offset));
    } catch (const Exception&) {
        // The file's bytes, read already, hold no directory there.
        return nullptr;
    }
}

/// The size of the first element, or of all the bytes where none begins there.
size_t FirstElementSize(const Blob& bytes) {
    const std::optional<TLVHeader> header = ReadTLVHeader(bytes);
    if (!header || !header->length) return bytes.size();
    return std::min(bytes.size(), header->size + *header->length);
}

}  // namespace

std::vector<DirectoryFile::Piece> DirectoryFile::VoidingCopies(const Piece& head, size_t size) const {
    std::vector<Piece> writes;
    const size_t end = FirstElementSize(bytes);
    for (size_t offset = end; offset < bytes.size(); ++offset) {
        // Bytes of the new directory that the head leaves as they are stay so; a copy of the old one may count.
        const bool kept = offset < size && (offset < head.offset || offset >= head.offset + head.bytes.size());
        const bool old =
            bytes.size() - offset == end && std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                                       bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        if (!kept && !old && CopyAt(bytes, offset)) writes.push_back({offset, Blob{0x00}});
    }
    writes.push_back(head);
    return writes;
}

DirectoryFile::DirectoryFile(Blob file) : bytes(std::move(file)) {
    try {
        directory = std::make_unique<CardOSM4_GDO>(bytes);
        return;
    } catch (const Exception&) {
        // The start was being written when the card was pulled.
    }
    // The latest copy: one written before it ends where the latest does, and so breaks where that one begins.
    for (size_t offset = bytes.size(); offset-- > 1 && !directory;) {
        directory = CopyAt(bytes, offset);
        if (directory) start = offset;
    }
    if (!directory) throw SmartcardException("bad GDOObjectSequence value", "CardOSM4_GDO::CardOSM4_GDO");
}

std::vector<DirectoryFile::Piece> DirectoryFile::WritesOf(const Blob& wanted, size_t piece) const {
    if (wanted.size() > bytes.size()) return {{0, wanted}};
    size_t first = 0;
    while (first < wanted.size() && wanted[first] == bytes[first]) ++first;
    size_t end = wanted.size();
    while (end > first && wanted[end - 1] == bytes[end - 1]) --end;
    if (first == end) return {};
    Piece head{first, wanted.slice(first, end - first)};
    const size_t copyAt = bytes.size() - wanted.size();
    if (head.bytes.size() <= piece) return {head};
    if (start == 0) {
        // The old directory counts until the last command that writes the start. Without room for a copy, an earlier
        // one that a short write has left behind would count once the start is cut short: it goes first.
        if (copyAt < std::max(FirstElementSize(bytes), wanted.size())) return VoidingCopies(head, wanted.size());
        return {{copyAt, wanted}, head};
    }
    // The copy counts until the start is whole; then the copy is made anew.
    if (wanted.size() > start || copyAt < wanted.size()) return {head};
    return {head, {copyAt, wanted}};
}

}  // namespace tul::gdo
