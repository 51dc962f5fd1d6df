#include "lib/os/maker_files.h"

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

Blob ReadMakerFile(const MakerFile& file) {
    constexpr auto kWhere = "ReadMakerFile";
    const std::string name = "images/" + std::string(file.name);
    const auto home = ReadRegistryString("KLVR_HOME");
    if (!home) throw SmartcardException("cannot find the chip maker's file " + name + ": KLVR_HOME is not set", kWhere);

    const std::string path = *home + "/" + name;
    Blob content;
    if (!file2blob(path, content)) throw SmartcardException("cannot read the chip maker's file " + path, kWhere);
    if (content.size() != file.size) {
        throw SmartcardException(path + " is not " + std::to_string(file.size) + " bytes long", kWhere);
    }
    return content;
}

void RequireMakerFiles(std::span<const MakerFile> files) {
    for (const MakerFile& file : files) ReadMakerFile(file);
}

}  // namespace tul
