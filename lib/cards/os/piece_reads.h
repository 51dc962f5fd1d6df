#pragma once

#include <cstddef>
#include <functional>

#include "lib/cards/card_access.h"

namespace tul {

/// A card that answers every READ BINARY with a byte or two and success would have a file of unknown or forged size
/// read a byte at a time up to the largest offset: more than 30,000 commands, minutes on a real card. Cards that give
/// short blocks honestly still give this many bytes in every answer but the last of a file.
inline constexpr size_t kLeastPieceSize = 16;

/// Whether the pieces read so far, all but the last, average fewer bytes than `least`, or than kLeastPieceSize: such a
/// card is refused. `least` is for a reader that asks for smaller pieces.
constexpr bool ComesInCrumbs(size_t bytes, size_t pieces, size_t least = kLeastPieceSize) {
    return pieces > 1 && bytes < (pieces - 1) * least;
}

/// Whether the bytes read so far from a file without size already hold all that the reader wants of it.
using ReadEnough = std::function<bool(ByteView content)>;

/// The number of data bytes that a selection's FCP or FCI template gives the file, if it gives one above zero; else 0.
size_t DataSizeIn(ByteView controlInformation);

/// The selected file from its start, up to `end`: its size if the selection gave one, since a card may answer each
/// block in full and with success past the end, else the offset limit, or sooner where `enough` holds.
Blob ReadFromStart(ISCardAccess& card, size_t end, const ReadEnough& enough = {});

}  // namespace tul
