/*
 * Generates a load file for each row of a table, with that row's AIDs, versions and length, and
 * throws at the first one that cannot be written.
 */
#include "sim/java/images.h"

#include <stdexcept>

#include "platform/files.h"
#include "sim/java/load_file.h"

namespace sim::java {
namespace {

// `applet` is null for a library package, which has no applet to list. `size` is the length asked
// of the finished load file in bytes, and the two minor versions default to the values that most
// rows share.
struct Image {
    const char* file;
    const char* package;
    const char* applet;
    size_t size;
    uint8_t capMinor = 1;
    uint8_t versionMinor = 0;
};

constexpr Image kImages[] = {
    {"zr-21.ijc", "d276000098", "d276000098000000", 12143},
    {"zr-21-short.ijc", "d276000098", "d276000098000000", 12141},
    {"zr-22.ijc", "d276000098", "d276000098000000", 12156, 2},
    {"zr-22-short.ijc", "d276000098", "d276000098000000", 12444, 2},
    {"zr-21-infineon.ijc", "d276000098", "d276000098000000", 8979},
    {"zr-with-library.ijc", "d276000098", "d276000098000000", 12498},
    {"library.ijc", "a000000084ff", nullptr, 2479, 1, 1},
    {"fineid.ijc", "a000000063", "a000000063000000", 12975},
    {"fineid-short.ijc", "a000000063", "a000000063000000", 13188},
    {"piv.ijc", "a000000308", "a000000308000010000100", 14508},
    {"ias.ijc", "a00000007701", "a000000077010800070000fe", 15767},
};

}  // namespace

void WriteStandInImages(const std::string& folder) {
    constexpr auto kRights = platform::ReadableBy::Everyone;
    for (const Image& image : kImages) {
        Package package{.aid = Hex(image.package), .capMinor = image.capMinor, .versionMinor = image.versionMinor};
        if (image.applet) package.applets.push_back(Hex(image.applet));
        const std::string path = folder + "/" + image.file;
        // The folder is ensured before the file is written, as the second call is skipped if the
        // first fails. Files written before a failure stay in place.
        if (!platform::CreateFolders(folder, kRights) ||
            !platform::ReplaceFileContent(path, package.ToLoadFile(image.size), kRights)) {
            throw std::runtime_error("cannot write " + path);
        }
    }
}

}  // namespace sim::java
