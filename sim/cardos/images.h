#pragma once

#include <string>

#include "sim/cardos/chip.h"

namespace sim::cardos {

/// The stand-in for one file of the chip maker: `image.size` bytes that only the simulated chips recognise, since they
/// are drawn from a hash of the chip's name, the file's name and a text of this simulator. A real chip refuses them.
Bytes StandIn(const Chip& chip, const Image& image);
/// Whether `data` is the stand-in of the image of this chip that has this name.
bool IsStandIn(const Chip& chip, std::string_view what, ByteView data);

/// Writes every stand-in as `folder`/cardos/CHIP/WHAT.bin, for example images/cardos/v4/CF1C.bin. A file holds exactly
/// what the product sends for it: the data field of the command (without class, instruction, P1, P2 and Lc), all links
/// of a chained command in one file, or the whole content of a code file. The chips' tables give names and lengths.
void WriteStandInImages(const std::string& folder);

}  // namespace sim::cardos
