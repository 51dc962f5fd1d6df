#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "lib/core/blob.h"

namespace tul::aet {

/// An AET directory file as the card holds it: its entries one after the other, ended by 00. A deleted entry keeps its
/// bytes and its room under the tag AF ([15], which no directory of PKCS#15 gives an object): readers that take the
/// leading objects of the file read past it, and the directory's next entry of a size that fits takes its room.
class DirectoryImage {
public:
    static constexpr uint8_t kVoidTag = 0xAF;

    /// Of a whole file, whose leading objects, as the layout cuts them, are `objects`.
    DirectoryImage(const Blob& file, const Blob& objects);

    /// The leading objects of a file without the void entries: what the token reads.
    static Blob Body(const Blob& objects);
    /// How many entries are objects.
    size_t ObjectCount() const { return PositionOf({end_, 0, false}); }

    struct Entry {
        size_t offset = 0;
        size_t size = 0;
        bool isVoid = false;
    };
    /// The bytes to write at `offset`, first those from `last` on, then those before it in one command: the entry or
    /// terminator that stood there counts until that last command, and the new one from it on.
    struct Write {
        size_t offset = 0;
        Blob bytes;
        size_t last = 0;
    };

    /// The place of the first object whose bytes `matches` takes; none if no entry does.
    std::optional<Entry> Find(const std::function<bool(const Blob&)>& matches) const;
    /// Adds the entry after the last one or, where the file has no room there, into the first void one that it fills or
    /// leaves 2 bytes of; none if there is none. `position` tells how many objects then precede it.
    std::optional<Write> Add(const Blob& der, size_t& position) const;
    /// Voids the entry: 00 where no object follows it, else its tag. One byte.
    Write Remove(const Entry& entry) const;
    /// The same entry with other bytes in its room: only those that differ, the header last. None if it is longer.
    std::optional<Write> Replace(const Entry& entry, const Blob& der) const;
    /// How many objects lie before the entry.
    size_t PositionOf(const Entry& entry) const;

    /// An entry that grows out of its room: the new one where Add puts it, the old one voided. Where the new one lies
    /// after the old, no further from its start than one command of `piece` bytes reaches, both change in that command;
    /// else the new one counts first, and `then` voids the old one. None where Add finds no room.
    struct Move {
        Write first;
        std::optional<Write> then;
    };
    std::optional<Move> Grow(const Entry& entry, const Blob& der, size_t piece, size_t& position) const;

    /// The file once the write is done.
    static Blob Applied(const Blob& file, const Write& write);

private:
    Blob file_;
    std::vector<Entry> entries_;
    size_t end_ = 0;  // The offset of the terminator.
};

}  // namespace tul::aet
