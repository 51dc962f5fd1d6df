#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/core/bytes.h"

/// CardOS V4 and M4 chips as they leave the factory. They run one operating system; what differs is a row of data.
namespace sim::cardos {

/// A file of the chip maker that the simulated chip takes, by the name under which `WriteStandInImages` writes it.
struct Image {
    std::string_view what;
    size_t size;
};

struct Chip {
    /// The name of its card model after "cardos-", and the folder of its images below images/cardos.
    std::string_view name;
    /// The folder of its images where several versions share one, and the ending of the names of the images that
    /// belong to this version alone: CF13-4.3.
    std::string_view folder = {};
    std::string_view suffix = {};
    /// The second byte of its version, after C8. Blank chips show both bytes as their historical bytes.
    uint8_t version;
    /// Whether it holds the key of the elliptic-curve package, which GET DATA 96 reports.
    bool ellipticCurves = false;
    /// Whether FORMAT needs the factory start key changed first.
    bool changesStartKey = true;
    /// CardOS V4: file control parameters in template 62, sizes of EFs in tag 80, extended lengths.
    bool v4 = false;
    size_t memory = 32000;
    /// The package, code and erase files it accepts; ERASE FILES takes the one named `erase`.
    std::span<const Image> images{};
    std::string_view erase = "erase";
};

/// CardOS V4.2, whose packages include the one for 2048-bit RSA keys.
extern const Chip kV4;
/// CardOS V4.3, which takes one package, and has the images of V4.2's folder with its own ending.
extern const Chip kV43;
extern const Chip kM401;
extern const Chip kM401a;
extern const Chip kM401aEc;

/// The folder of the chip's images below images/cardos.
std::string_view FolderOf(const Chip& chip);
/// The name of the image that the chip calls `what`, with the chip's ending.
std::string ImageName(const Chip& chip, std::string_view what);

std::span<const Chip* const> Chips();
/// Null for a name that no chip has.
const Chip* FindChip(std::string_view name);

}  // namespace sim::cardos
