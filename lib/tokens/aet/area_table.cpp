/*
 * Keeps the card's table of free areas in the value files: reads it, takes areas out, puts them
 * back and writes the result. AreaTableFile::Read parses the content into entries, the caller
 * changes a copy through Allocate, Release or Reserve, and Write gets both the old and the new
 * table. Each entry carries its encoded bytes beside the parsed area, so untouched entries go back
 * byte for byte and Write can start at the first one that differs. Entries that describe no area
 * are kept in their place. A table with an unreadable entry is marked damaged, and those three
 * methods then leave it unchanged.
 */
#include "lib/tokens/aet/area_table.h"

#include <algorithm>

#include "lib/cards/encoding/tlv.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul::aet {
namespace {

constexpr auto kReadTable = "00b0830000";  // READ BINARY of short identifier 3, all of it
constexpr auto kUpdateTable = "00d68300";  // UPDATE BINARY of short identifier 3; P2 becomes the position
constexpr auto kWhere = "PKCS15StarCOS20AETToken::UpdateTableEfAddCert";
// The one-byte length of a short command holds no more, and a position within such a table also
// fits P2.
constexpr size_t kMaxWrite = 255;

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kLength = 0x80;
constexpr uint8_t kAreaOwner = 0x82;
constexpr uint8_t kTerminator = 0x00;

/// The area that a component of an entry describes: SEQUENCE { OCTET STRING file, INTEGER, [0] }.
std::optional<FreeArea> AreaOf(const TLV& component) {
    // Any other shape yields no area instead of an error, so the OCTET STRING with the owner byte
    // that follows the path in an entry is simply passed over.
    if (component.tag != kSequence) return std::nullopt;
    ByteView rest = component.value;
    const auto file = TakeTLV(rest);
    const auto offset = TakeTLV(rest);
    const auto length = TakeTLV(rest);
    if (!file || !offset || !length) return std::nullopt;
    if (file->tag != kOctetString || file->value.size() != 2 || offset->tag != kInteger || length->tag != kLength) {
        return std::nullopt;
    }
    return FreeArea{AreaNumber(file->value), AreaNumber(offset->value), AreaNumber(length->value)};
}

Blob EntriesOf(ByteView content, TableCut cut) {
    return cut == TableCut::LeadingTlvs ? StripBERPadding(content) : CutToLeadingObjects(content);
}

Blob Wrap(uint8_t tag, const Blob& value) {
    return MakeTLV(tag, value);
}

}  // namespace

// Reads the bytes as an unsigned big-endian number: 01 2C is 300, and the two-byte 90 00 that
// Encoded may write as an offset comes back as 36864. A value of another length than 1, 2 or 4
// bytes gives 0.
uint16_t AreaNumber(ByteView value) {
    if (value.size() != 1 && value.size() != 2 && value.size() != 4) return 0;
    uint32_t number = 0;
    for (const uint8_t byte : value) number = number << 8 | byte;
    return static_cast<uint16_t>(number);
}

// Collects every area of an entry, where Parse stops at the first, and keeps no encoded bytes; the
// result is for counting, not for writing back.
std::vector<FreeArea> ListedAreas(ByteView content, TableCut cut) {
    std::vector<FreeArea> areas;
    const Blob entries = EntriesOf(content, cut);
    ByteView rest = entries;
    while (const auto entry = TakeTLV(rest)) {
        ByteView components = entry->value;
        while (const auto component = TakeTLV(components)) {
            if (const auto area = AreaOf(*component)) areas.push_back(*area);
        }
    }
    return areas;
}

AreaTable AreaTable::Parse(ByteView content, TableCut cut) {
    const Blob entries = EntriesOf(content, cut);
    AreaTable table;
    ByteView rest = entries;
    while (!rest.empty()) {
        const auto entry = TakeTLV(rest);
        if (!entry) break;
        // The encoded bytes are copied because `entry` only views `entries`, which ends with this
        // function.
        Entry parsed{Blob(entry->encoded), std::nullopt};
        ByteView components = entry->value;
        bool readable = true;
        while (!components.empty() && !parsed.area) {
            const auto component = TakeTLV(components);
            if (!component) {
                readable = false;
                break;
            }
            parsed.area = AreaOf(*component);
        }
        // A table written by another program may hold more than free areas; those entries stay as they are.
        table.damaged_ = table.damaged_ || !readable;
        table.entries_.push_back(std::move(parsed));
    }
    return table;
}

// File, offset and length take two bytes each, so an entry made here is 19 bytes long: a path of
// 14 and an owner of 3 inside a two-byte header.
AreaTable::Entry AreaTable::Encoded(const FreeArea& area) {
    const Blob path =
        Wrap(kSequence, Wrap(kOctetString, short2blob(area.file)) + Wrap(kInteger, short2blob(area.offset)) +
                            Wrap(kLength, short2blob(area.length)));
    return {Wrap(kSequence, path + Wrap(kOctetString, Blob{kAreaOwner})), area};
}

// One area from offset 0 covers each file entirely, the public file first. Release later keeps
// this order of files.
AreaTable AreaTable::Reset(uint16_t publicSize, uint16_t privateSize) {
    AreaTable table;
    for (const auto& [file, size] : {std::pair(kPublicValues, publicSize), std::pair(kPrivateValues, privateSize)}) {
        // As the card is issued: the offset in one byte.
        const Blob path = Wrap(kSequence, Wrap(kOctetString, short2blob(file)) + Wrap(kInteger, Blob{0x00}) +
                                              Wrap(kLength, short2blob(size)));
        table.entries_.push_back(
            {Wrap(kSequence, path + Wrap(kOctetString, Blob{kAreaOwner})), FreeArea{file, 0, size}});
    }
    return table;
}

// Takes the first area that is large enough and hands out its front. From an area at 100 of length
// 500, a request for 200 returns 100 and leaves 300 bytes at 300; an exact fit removes the entry.
// Without room, or in a damaged table, the result is empty.
std::optional<uint16_t> AreaTable::Allocate(uint16_t length, uint16_t file) {
    if (damaged_) return std::nullopt;
    const auto fits = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.area && entry.area->file == file && entry.area->length >= length;
    });
    if (fits == entries_.end()) return std::nullopt;

    // A copy, since the entry is erased or overwritten before the offset is returned.
    const FreeArea area = *fits->area;
    if (area.length == length) {
        entries_.erase(fits);
    } else {
        *fits =
            Encoded({file, static_cast<uint16_t>(area.offset + length), static_cast<uint16_t>(area.length - length)});
    }
    return area.offset;
}

// Gives the first match in table order, which is the nearest area only while a file's areas stand
// in ascending offset.
std::vector<AreaTable::Entry>::iterator AreaTable::FirstAfter(uint16_t file, uint32_t offset) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.area && entry.area->file == file && entry.area->offset >= offset;
    });
}

void AreaTable::Release(uint16_t offset, uint16_t length, uint16_t file) {
    if (length == 0 || damaged_) return;
    // Held in 32 bits, so an area that reaches the end of a 64 KiB file does not wrap to 0.
    const uint32_t end = uint32_t{offset} + length;
    auto next = FirstAfter(file, end);

    // The area of the file that stands right before `next`, or the file's last one.
    auto previous = entries_.end();
    for (auto entry = entries_.begin(); entry != next; ++entry) {
        if (entry->area && entry->area->file == file) previous = entry;
    }
    // The comparison is >= so that a range which the previous area already covers in part is
    // joined too. With free areas at 0 of length 100 and at 150 of length 50, releasing 50 bytes
    // at 100 meets both neighbours and leaves one area at 0 of length 200.
    const bool joinsPrevious = previous != entries_.end() && previous->area->End() >= offset;
    const bool joinsNext = next != entries_.end() && next->area->offset == end;

    if (joinsPrevious && joinsNext) {
        const FreeArea first = *previous->area;
        const uint32_t last = next->area->End();
        // `last` is taken before this, as erasing invalidates `next`; `previous` stands in front
        // of it and stays valid.
        entries_.erase(next);
        *previous = Encoded({file, first.offset, static_cast<uint16_t>(last - first.offset)});
    } else if (joinsPrevious) {
        const FreeArea first = *previous->area;
        *previous = Encoded({file, first.offset, static_cast<uint16_t>(std::max(end, first.End()) - first.offset)});
    } else if (joinsNext) {
        *next = Encoded({file, offset, static_cast<uint16_t>(next->area->End() - offset)});
    } else {
        // Before the next area of the file; without one, after its last, or else where the files' order puts it.
        auto place = next;
        if (place == entries_.end() && previous != entries_.end()) place = std::next(previous);
        if (place == entries_.end() && previous == entries_.end()) {
            // Reached when the file has no area at all: the new entry goes before the first file
            // with a higher number, or to the end of the table.
            place = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.area && entry.area->file > file; });
        }
        entries_.insert(place, Encoded({file, offset, length}));
    }
}

// Cuts a range out of the free areas, whether or not all of it was free. Reserving 300 bytes at
// 200 in an area at 0 of length 1000 leaves 200 bytes at 0 and 500 at 500; an area wholly inside
// the range disappears.
void AreaTable::Reserve(uint16_t offset, uint16_t length, uint16_t file) {
    if (length == 0 || damaged_) return;
    const uint32_t end = uint32_t{offset} + length;
    std::vector<Entry> kept;
    for (Entry& entry : entries_) {
        const std::optional<FreeArea>& area = entry.area;
        // Entries that the range does not touch keep their original bytes, which a new encoding
        // might change.
        if (!area || area->file != file || area->End() <= offset || area->offset >= end) {
            kept.push_back(std::move(entry));
            continue;
        }
        if (area->offset < offset)
            kept.push_back(Encoded({file, area->offset, static_cast<uint16_t>(offset - area->offset)}));
        if (end < area->End())
            kept.push_back(Encoded({file, static_cast<uint16_t>(end), static_cast<uint16_t>(area->End() - end)}));
    }
    entries_ = std::move(kept);
}

std::vector<FreeArea> AreaTable::Areas() const {
    std::vector<FreeArea> areas;
    for (const Entry& entry : entries_) {
        if (entry.area) areas.push_back(*entry.area);
    }
    return areas;
}

Blob AreaTable::Encode() const {
    Blob content;
    for (const Entry& entry : entries_) content += entry.der;
    // Write does not blank the rest of the file, so this byte divides a table that became shorter
    // from the remains of the longer one.
    return content + Blob{kTerminator};
}

// Gives the byte position of the first entry that differs, or the end of the shorter table if it
// has no such entry. When only the second of two 18-byte entries changed, the result is 18.
size_t AreaTable::FirstChange(const AreaTable& after) const {
    size_t position = 0;
    for (size_t i = 0; i < after.entries_.size() && i < entries_.size(); ++i) {
        if (entries_[i].der != after.entries_[i].der) return position;
        position += entries_[i].der.size();
    }
    return position;
}

// Thirteen entries of 19 bytes and the terminator make 248 bytes and fit; a fourteenth makes 267
// and is refused.
void AreaTableFile::RequireFits(const AreaTable& table) {
    if (table.Encode().size() > kMaxWrite)
        throw SmartcardException("Update by SFI failed", kWhere, sw::NotEnoughMemory);
}

AreaTable AreaTableFile::Read() const {
    Require(card_.SendAPDU(kReadTable), "Read by SFI failed", kWhere);
    return AreaTable::Parse(card_.GetResponse(), cut_);
}

// `before` must be the table as the card holds it, because the bytes in front of the first change
// are not sent.
void AreaTableFile::Write(const AreaTable& before, const AreaTable& after) const {
    const Blob content = after.Encode();
    if (content == before.Encode()) return;
    RequireFits(after);

    const size_t position = before.FirstChange(after);
    Blob header = hex2blob(kUpdateTable);
    // The cast loses nothing: RequireFits limits the content to 255 bytes, and the position is at
    // most that of the terminator, 254.
    header[3] = static_cast<uint8_t>(position);
    Require(card_.SendAPDU(header, content.slice(position)), "Update by SFI failed", kWhere);
}

}  // namespace tul::aet
