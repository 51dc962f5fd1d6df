#include "lib/os/java/applet_images.h"

#include "lib/cards/configuration.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr size_t kShortBlocks = 128;
constexpr size_t kLongBlocks = 240;
constexpr uint8_t kDefaultSelected = 0x04;
constexpr auto kCap22 = AppletImage::Cap::V22;

/// Whether the file is one data block of the expected size, whose Header component names the expected package.
bool IsLoadFileOf(const AppletImage& image, const Blob& file) {
    constexpr auto kDataBlockTag = "C482";
    constexpr uint8_t kHeaderComponent = 1;
    constexpr auto kMagic = "DECAFFED";
    constexpr uint8_t kCapMajorVersion = 2;
    constexpr uint8_t kExportsFlag = 0x02;
    constexpr uint8_t kAppletFlag = 0x04;
    constexpr uint8_t kMajorVersion = 1;

    if (file.size() != image.size) return false;
    ByteReader in(file);
    if (in.Take(2) != hex2blob(kDataBlockTag)) return false;
    const size_t length = in.U16();
    if (length != in.Remaining() || in.U8() != kHeaderComponent) return false;
    in.U16();  // The component's size.

    const Blob package = hex2blob(image.aids.package);
    const Blob header = hex2blob(kMagic) + Blob{static_cast<uint8_t>(image.cap), kCapMajorVersion} +
                        Blob{image.aids.instance.empty() ? kExportsFlag : kAppletFlag} +
                        Blob{image.minorVersion, kMajorVersion, static_cast<uint8_t>(package.size())} + package;
    return in.Take(header.size()) == header;
}

}  // namespace

// clang-format off
namespace image {
const AppletImage ZrApplet21{.file = "zr-21.ijc", .aids = applet::Zr, .size = 12143, .blockSize = kLongBlocks,
                             .fallback = &ZrApplet22, .fallBackOn = AppletImage::FallBackOn::WrongFormat};
const AppletImage ZrApplet21Short{"zr-21-short.ijc", applet::Zr, 12141, kShortBlocks};
const AppletImage ZrApplet22{"zr-22.ijc", applet::Zr, 12156, kLongBlocks, kCap22};
const AppletImage ZrApplet22Short{.file = "zr-22-short.ijc", .aids = applet::Zr, .size = 12444,
                                  .blockSize = kShortBlocks, .cap = kCap22, .fallback = &ZrApplet21Short};
const AppletImage ZrApplet21Infineon{"zr-21-infineon.ijc", applet::Zr, 8979, kShortBlocks};
const AppletImage ZrAppletWithLibrary{.file = "zr-with-library.ijc", .aids = applet::Zr, .size = 12498,
                                      .blockSize = kLongBlocks, .library = &LibraryPackage};
const AppletImage LibraryPackage{.file = "library.ijc", .aids = {"A000000084FF", ""}, .size = 2479,
                                 .blockSize = kShortBlocks, .minorVersion = 1};
const AppletImage FinEIDApplet{.file = "fineid.ijc", .aids = applet::FinEID, .size = 12975,
                               .blockSize = kLongBlocks, .privileges = kDefaultSelected};
const AppletImage FinEIDAppletShort{.file = "fineid-short.ijc", .aids = applet::FinEID, .size = 13188,
                                    .blockSize = kShortBlocks, .privileges = kDefaultSelected};
const AppletImage PIVApplet{"piv.ijc", applet::Piv, 14508, kLongBlocks};
const AppletImage AppletImage1{"ias.ijc", applet::Ias, 15767, kLongBlocks};
const AppletImage AppletImage2{"zr-22-short.ijc", applet::Zr, 12444, kLongBlocks, kCap22};
}  // namespace image
// clang-format on

Blob ReadAppletImage(const AppletImage& image) {
    constexpr auto kWhere = "JavaCardOS::LoadApplet";
    const std::string name = "images/" + std::string(image.file);
    const auto home = ReadRegistryString("KLVR_HOME");
    if (!home) throw SmartcardException("cannot find the applet image " + name + ": KLVR_HOME is not set", kWhere);

    const std::string path = *home + "/" + name;
    Blob file;
    if (!file2blob(path, file)) throw SmartcardException("cannot read the applet image " + path, kWhere);
    if (!IsLoadFileOf(image, file)) throw SmartcardException(path + " is not the expected applet image", kWhere);
    return file;
}

void RequireAppletImage(const AppletImage& image) {
    for (const AppletImage* needed : {&image, image.library, image.fallback}) {
        if (needed) ReadAppletImage(*needed);
    }
}

}  // namespace tul
