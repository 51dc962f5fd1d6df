#pragma once

#include <cstddef>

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

}  // namespace tul
