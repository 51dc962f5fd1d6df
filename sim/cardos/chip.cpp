/*
 * Holds the simulated chips as constant data: each chip object pairs its settings with a table of
 * the images it takes and their sizes. A lookup leads from a model name to one of these objects,
 * whose folder and suffix then tell where an image lies and what it is called. A further chip
 * needs a table, an object and an entry in the list that the lookup walks.
 */
#include "sim/cardos/chip.h"

namespace sim::cardos {
namespace {

// The lengths are those that the chip maker's commands have; the activating cryptogram of a code file is named after
// it.
constexpr Image kV4Images[] = {
    {"change-key", 32},
    {"format", 32},
    {"CF13", 156},
    {"load-executable-CF13", 19},
    {"CF01", 26},
    {"load-executable-CF01", 16},
    {"CF02", 29},
    {"load-executable-CF02", 16},
    {"CF14", 20},
    {"load-executable-CF14", 16},
    {"CF1C", 16154},
    {"load-executable-CF1C", 5 * 246 + 71},
    // ERASE FILES of V4.2C, V4.2C DI, V4.4 and of every other version.
    {"erase-1", 16},
    {"erase-2", 16},
    {"erase-3", 16},
    {"erase-4", 16},
};

// ERASE FILES is that of V4.2, in the same file.
constexpr Image kV43Images[] = {
    {"change-key-4.3", 32}, {"format-4.3", 32}, {"CF13-4.3", 522}, {"load-executable-CF13-4.3", 26}, {"erase-4", 16},
};

constexpr Image kM401Images[] = {
    {"change-key", 32},           {"format", 56}, {"CF13", 629}, {"load-executable-CF13", 26}, {"CF07", 954},
    {"load-executable-CF07", 17}, {"erase", 16},
};

constexpr Image kM401aImages[] = {
    {"change-key", 32}, {"format", 56}, {"CF13", 768}, {"load-executable-CF13", 28}, {"erase", 16},
};

// Has no change-key image, in keeping with `changesStartKey` being false for the chip that uses
// this table.
constexpr Image kM401aEcImages[] = {
    {"format", 48},
    {"CF13", 768},
    {"load-executable-CF13", 28},
    {"CFF0", 13257},
    {"load-executable-CFF0", 6 * 246 + 78},
    {"CFC5", 537},
    {"load-executable-CFC5", 23},
    {"CF15", 377},
    {"load-executable-CF15", 25},
    {"erase", 16},
};

}  // namespace

const Chip kV4{.name = "v4", .version = 0x06, .v4 = true, .memory = 65000, .images = kV4Images, .erase = "erase-4"};
// `FolderOf` yields v4 here and `ImageName` turns CF13 into CF13-4.3, while `erase` is written out
// in full and does not carry the suffix.
const Chip kV43{.name = "v4.3",
                .folder = "v4",
                .suffix = "-4.3",
                .version = 0x07,
                .v4 = true,
                .memory = 65000,
                .images = kV43Images,
                .erase = "erase-4"};
// Fields left out take the defaults of `Chip`: 32000 bytes of memory, no V4 behaviour and an erase
// image named erase.
const Chip kM401{.name = "m4.01", .version = 0x03, .images = kM401Images};
const Chip kM401a{.name = "m4.01a", .version = 0x04, .images = kM401aImages};
const Chip kM401aEc{
    .name = "m4.01a-ec", .version = 0x04, .ellipticCurves = true, .changesStartKey = false, .images = kM401aEcImages};

std::string_view FolderOf(const Chip& chip) {
    return chip.folder.empty() ? chip.name : chip.folder;
}

std::string ImageName(const Chip& chip, std::string_view what) {
    return std::string(what) + std::string(chip.suffix);
}

std::span<const Chip* const> Chips() {
    static constexpr const Chip* kChips[] = {&kV4, &kV43, &kM401, &kM401a, &kM401aEc};
    return kChips;
}

// The match is exact and case-sensitive, so v4.3 does not stop at `kV4`.
const Chip* FindChip(std::string_view name) {
    for (const Chip* chip : Chips()) {
        if (chip->name == name) return chip;
    }
    return nullptr;
}

}  // namespace sim::cardos
