#pragma once

#include <optional>
#include <vector>

#include "lib/cards/card_access.h"
#include "lib/os/starcos/starcos20_layout.h"

// The AET layout keeps the values of certificates and data objects packed into two shared EFs, 4300 for certificates
// and public data objects and 4301 for private data objects. The table EF, reached only by its short identifier 3,
// lists the areas of those files that no object uses:
//
//     SEQUENCE { SEQUENCE { OCTET STRING file, INTEGER offset, [0] length }, OCTET STRING 82 }   ... 00
//
// The entries of one file stand together, in ascending order of offset.

namespace tul::aet {

inline constexpr uint16_t kPublicValues = starcos::kPublicValuesFile;
inline constexpr uint16_t kPrivateValues = starcos::kPrivateValuesFile;

/// How the table EF's content is cut to its entries.
enum class TableCut {
    LeadingTlvs,     ///< Whole SEQUENCEs and A0 to AF, as StarCOS cards read it.
    LeadingObjects,  ///< Any constructed or context-specific tags, as Java cards read it.
};

struct FreeArea {
    uint16_t file = 0;
    uint16_t offset = 0;
    uint16_t length = 0;

    uint32_t End() const { return uint32_t{offset} + length; }
};

/// An offset or length as the table and the objects record it: unsigned, in 1, 2 or 4 bytes; any other size is 0.
uint16_t AreaNumber(ByteView value);

/// Every area that the entries of such content describe, also several in one entry, as EF 5033 lists them.
std::vector<FreeArea> ListedAreas(ByteView content, TableCut cut);

/// The table as values: the changes are worked out here, and what the card gets is the difference.
class AreaTable {
public:
    /// An entry that can't be read stays as it is and marks the table as damaged.
    static AreaTable Parse(ByteView content, TableCut cut);
    /// Every byte of both files free from offset 0.
    static AreaTable Reset(uint16_t publicSize, uint16_t privateSize);

    /// The first area of the file, in table order, that is large enough; nothing if there is none or the table is
    /// damaged. An empty value lies at the offset of the file's first area, whose entry is written anew.
    std::optional<uint16_t> Allocate(uint16_t length, uint16_t file);
    /// Gives an area back and merges it with free neighbours. An area that no entry can take in gets one of its own.
    void Release(uint16_t offset, uint16_t length, uint16_t file);

    /// Takes the bytes of that range out of the free areas that hold them, splitting an area where the range ends
    /// inside it.
    void Reserve(uint16_t offset, uint16_t length, uint16_t file);

    bool IsDamaged() const { return damaged_; }
    std::vector<FreeArea> Areas() const;
    /// The entries and the terminator 00.
    Blob Encode() const;
    /// Where the entries of `after` begin to differ from these.
    size_t FirstChange(const AreaTable& after) const;

private:
    struct Entry {
        Blob der;  ///< As the card has it, until the entry changes.
        std::optional<FreeArea> area;
    };

    static Entry Encoded(const FreeArea& area);
    std::vector<Entry>::iterator FirstAfter(uint16_t file, uint32_t offset);

    std::vector<Entry> entries_;
    bool damaged_ = false;
};

/// The table EF of the current DF.
class AreaTableFile {
public:
    AreaTableFile(ISCardAccess& card, TableCut cut) : card_(card), cut_(cut) {}

    AreaTable Read() const;
    /// Writes the entries from the first one that changed to the end. A table that would need more than the 255 bytes
    /// of one command is refused before anything is written.
    void Write(const AreaTable& before, const AreaTable& after) const;
    /// Throws what Write would for a table that one command can't carry.
    static void RequireFits(const AreaTable& table);

private:
    ISCardAccess& card_;
    TableCut cut_;
};

}  // namespace tul::aet
