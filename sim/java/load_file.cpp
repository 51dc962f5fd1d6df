/*
 * Converts between a `Package` and the bytes of a load file. Reading takes two passes: the header
 * reader needs just the start of the file, and the whole-file reader calls it first, then walks
 * the same bytes again from the beginning to check the outer length and collect the applet AIDs.
 * Writing builds the same layout and fills it up with a Method component of zeros to reach the
 * requested size.
 */
#include "sim/java/load_file.h"

#include "sim/core/status.h"

namespace sim::java {
namespace {

enum ComponentTag : uint8_t { kHeaderComponent = 1, kAppletComponent = 3, kMethodComponent = 7 };
enum PackageFlags : uint8_t { kExportsClasses = 0x02, kHasApplets = 0x04 };

constexpr std::string_view kBlockStart = "c482";
constexpr std::string_view kMagic = "decaffed";
constexpr std::string_view kPackageName = "7a724a434f50";
constexpr uint8_t kCapMajor = 2;
constexpr uint8_t kVersionMajor = 1;

// The length goes into one byte, so `bytes` may hold at most 255 bytes.
Bytes Counted(const Bytes& bytes) {
    return Join({Bytes{static_cast<uint8_t>(bytes.size())}, bytes});
}

// Adds three bytes in front of the content, the tag and a two-byte size; `ToLoadFile` relies on
// this when it measures an empty component.
Bytes Component(ComponentTag tag, const Bytes& content) {
    return Join({Bytes{tag}, BigEndian16(content.size()), content});
}

}  // namespace

Package Package::FromHeader(ByteView start) {
    Cursor in(start);
    in.Expect(Hex(kBlockStart));
    // The block length is skipped here, because `start` may be cut off after the header;
    // `FromLoadFile` checks it.
    in.U16();
    in.Expect({kHeaderComponent});
    in.U16();
    in.Expect(Hex(kMagic));

    Package package;
    package.capMinor = in.U8();
    in.Expect({kCapMajor});
    in.U8();  // flags
    package.versionMinor = in.U8();
    // The minor version precedes the major one, in the CAP format as in the package version.
    // Reading stops after the AID, so a package name behind it has no effect.
    in.U8();  // major version
    package.aid = in.TakeCounted();
    return package;
}

Package Package::FromLoadFile(ByteView loadFile) {
    Package package = FromHeader(loadFile);
    Cursor in(loadFile);
    in.Expect(Hex(kBlockStart));
    const size_t announced = in.U16();
    // The length counts what follows the four bytes already read: a file of 100 bytes must
    // announce 96.
    Require(announced == in.Left(), sw::WrongData);

    while (in.Left() > 0) {
        const uint8_t tag = in.U8();
        // Taking the whole content moves `in` to the next component, so the `continue` below skips
        // nothing but the parsing.
        const Bytes content = in.Take(in.U16());
        if (tag != kAppletComponent) continue;
        Cursor applets(content);
        for (uint8_t count = applets.U8(); count > 0; --count) {
            package.applets.push_back(applets.TakeCounted());
            applets.U16();  // where its install method is
        }
    }
    return package;
}

Bytes Package::ToLoadFile(size_t size) const {
    const uint8_t flags = applets.empty() ? kExportsClasses : kHasApplets;
    Bytes header = Join({Hex(kMagic), Bytes{capMinor, kCapMajor, flags, versionMinor, kVersionMajor}, Counted(aid)});
    // From CAP 2.2 on, the header ends with a counted package name.
    if (capMinor >= 2) Append(header, Counted(Hex(kPackageName)));
    Bytes file = Join({Hex(kBlockStart), BigEndian16(size - 4), Component(kHeaderComponent, header)});

    Bytes appletList{static_cast<uint8_t>(applets.size())};
    for (const Bytes& applet : applets) Append(appletList, Join({Counted(applet), BigEndian16(0)}));
    if (!applets.empty()) Append(file, Component(kAppletComponent, appletList));

    // What is left after the three bytes of the Method component's own tag and size. With a
    // five-byte AID, CAP 2.1 and no applets, the file so far has 4 + 3 + 15 = 22 bytes, so a
    // `size` of 100 leaves 75. `size` must be at least 25 in that case, as the subtraction is
    // unsigned.
    const size_t filler = size - file.size() - Component(kMethodComponent, {}).size();
    return Join({file, Component(kMethodComponent, Bytes(filler))});
}

}  // namespace sim::java
