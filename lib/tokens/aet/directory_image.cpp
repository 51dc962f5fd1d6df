/*
 * Works out the byte writes that change a directory file, without sending them. The constructor
 * cuts the file's leading objects into entries in ascending order of offset; the lookups and
 * changes work from that list and leave the image as it was. Applied plays a write onto a copy of
 * the file, and since offsets can move with it, an image of the new state has to be built from
 * that copy, as Grow does.
 */
#include "lib/tokens/aet/directory_image.h"

#include <algorithm>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"

namespace tul::aet {
namespace {

constexpr uint8_t kTerminator = 0x00;
// Two bytes at least: a tag and a length.
constexpr size_t kLeastEntry = 2;

/// A void entry of exactly `size` bytes, its length in as many bytes as that takes.
Blob VoidEntry(size_t size) {
    constexpr size_t kShortest = 127;
    constexpr size_t kOneByte = 255;
    Blob header{DirectoryImage::kVoidTag};
    // `size` must be at least 2, or the subtraction wraps around. A room of 129 bytes becomes AF
    // 7F and 127 zeros; one of 130 becomes AF 81 7F and again 127 zeros.
    if (size - 2 <= kShortest) {
        header += Blob{static_cast<uint8_t>(size - 2)};
    } else if (size - 3 <= kOneByte) {
        header += Blob{0x81, static_cast<uint8_t>(size - 3)};
    } else {
        header += Blob{0x82} + short2blob(static_cast<uint16_t>(size - 4));
    }
    return header + Blob(size - header.size(), 0x00);
}

size_t HeaderSize(ByteView element) {
    return ReadTLVHeader(element)->size;
}

}  // namespace

DirectoryImage::DirectoryImage(const Blob& file, const Blob& objects) : file_(file), end_(objects.size()) {
    ByteView rest = objects;
    while (const std::optional<TLV> element = TakeTLV(rest)) {
        // TakeTLV has already moved `rest` past the element: of 50 bytes with 20 left after an
        // element of 12, it began at 50 - 20 - 12 = 18.
        const size_t offset = objects.size() - rest.size() - element->encoded.size();
        entries_.push_back({offset, element->encoded.size(), element->tag == kVoidTag});
    }
}

Blob DirectoryImage::Body(const Blob& objects) {
    Blob body;
    ByteView rest = objects;
    while (const std::optional<TLV> element = TakeTLV(rest)) {
        if (element->tag != kVoidTag) body += Blob(element->encoded);
    }
    return body;
}

std::optional<DirectoryImage::Entry> DirectoryImage::Find(const std::function<bool(const Blob&)>& matches) const {
    for (const Entry& entry : entries_) {
        if (!entry.isVoid && matches(file_.slice(entry.offset, entry.size))) return entry;
    }
    return std::nullopt;
}

std::optional<DirectoryImage::Write> DirectoryImage::Add(const Blob& der, size_t& position) const {
    // The 1 is for the new terminator: with the old one at 40, a file of 100 bytes takes an entry
    // of 59 here, but not one of 60.
    if (end_ + der.size() + 1 <= file_.size()) {
        position = ObjectCount();
        return Write{end_, der + Blob{kTerminator}, 1};
    }
    for (const Entry& entry : entries_) {
        // A single byte left over could hold no void entry, so a void of 40 bytes takes an entry
        // of 40 or of at most 38, never 39.
        if (!entry.isVoid || (entry.size != der.size() && entry.size < der.size() + kLeastEntry)) continue;
        position = PositionOf(entry);
        const Blob rest = entry.size == der.size() ? Blob() : VoidEntry(entry.size - der.size());
        return Write{entry.offset, der + rest, HeaderSize(file_.slice(entry.offset, entry.size))};
    }
    return std::nullopt;
}

DirectoryImage::Write DirectoryImage::Remove(const Entry& entry) const {
    const bool last = std::none_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& other) { return other.offset > entry.offset && !other.isVoid; });
    // The length byte stays, so readers still step over the whole entry to the objects behind it.
    if (!last) return Write{entry.offset, Blob{kVoidTag}, 1};
    // The room of the void entries right before it goes back to the end too.
    size_t offset = entry.offset;
    for (auto other = entries_.rbegin(); other != entries_.rend(); ++other) {
        // Going backwards lets adjoining voids chain: with voids at 20 to 30 and 30 to 45,
        // removing the entry at 45 puts the terminator at 20.
        if (other->offset < offset && other->isVoid && other->offset + other->size == offset) offset = other->offset;
    }
    return Write{offset, Blob{kTerminator}, 1};
}

std::optional<DirectoryImage::Write> DirectoryImage::Replace(const Entry& entry, const Blob& der) const {
    const Blob old = file_.slice(entry.offset, entry.size);
    if (der.size() == old.size()) {
        // The same header: the bytes that differ, all of them the entry's.
        size_t first = 0;
        while (first < der.size() && der[first] == old[first]) ++first;
        size_t end = der.size();
        while (end > first && der[end - 1] == old[end - 1]) --end;
        return Write{entry.offset + first, der.slice(first, end - first), 0};
    }
    // An entry one byte shorter is turned down like a longer one, as the byte left can't be a void
    // entry; two bytes shorter leaves AF 00.
    if (der.size() + kLeastEntry > old.size()) return std::nullopt;
    return Write{entry.offset, der + VoidEntry(old.size() - der.size()), HeaderSize(old)};
}

std::optional<DirectoryImage::Move> DirectoryImage::Grow(const Entry& entry, const Blob& der, size_t piece,
                                                         size_t& position) const {
    const std::optional<Write> added = Add(der, position);
    if (!added) return std::nullopt;
    const Blob grown = Applied(file_, *added);
    // Remove has to see the new entry. Judged by the old list, an old entry at the end would get a
    // 00, which would cut off the new one behind it.
    const Write voided =
        DirectoryImage(grown, grown.slice(0, std::max(end_, added->offset + der.size()))).Remove(entry);
    const size_t reach = added->offset + added->last;
    // `reach` is the end of the bytes that make the new entry count. With the old entry at 40 and
    // the new one appended at 90, it is 91, so the closing command has to carry 51 bytes.
    if (added->offset < entry.offset || reach - entry.offset > piece) return Move{*added, voided};
    const Blob both = Applied(grown, voided);
    const size_t end = added->offset + added->bytes.size();
    return Move{{entry.offset, both.slice(entry.offset, end - entry.offset), reach - entry.offset}, std::nullopt};
}

Blob DirectoryImage::Applied(const Blob& file, const Write& write) {
    Blob written = file;
    if (written.size() < write.offset + write.bytes.size()) {
        written += Blob(write.offset + write.bytes.size() - written.size(), 0x00);
    }
    std::copy(write.bytes.begin(), write.bytes.end(), written.begin() + static_cast<std::ptrdiff_t>(write.offset));
    return written;
}

size_t DirectoryImage::PositionOf(const Entry& entry) const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& other) {
        return other.offset < entry.offset && !other.isVoid;
    }));
}

}  // namespace tul::aet
