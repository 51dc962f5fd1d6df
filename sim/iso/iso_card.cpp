/*
 * Builds a simulated card around one application whose files range from open to PIN-protected.
 * MakeCard registers the PINs, fills the file tree, and then moves the finished application into
 * the card along with its contact settings.
 */
#include "sim/iso/iso_card.h"

namespace sim::iso {
namespace {

constexpr uint16_t kDirectoryFile = 0x2F00;
constexpr uint32_t kApplicationIdTag = 0x4F;

// The period 251 does not divide 256, so the pattern shifts from one 256-byte block to the next:
// byte 256 holds 5, not 0. A read at an offset that is off by a block therefore shows up.
Bytes LongContent() {
    Bytes content(600);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i % 251);
    return content;
}

}  // namespace

std::unique_ptr<NativeCard> MakeCard(Protocol protocol) {
    auto application = std::make_unique<Application>();
    application->PinStore().Add(kUserPin, {.value = Ascii("123456"), .fill = 0xFF, .unblocker = kSoPin});
    application->PinStore().Add(kSoPin, {.value = Ascii("12345678"), .maxTries = 10, .fill = 0xFF});

    const Access user = Access::After({kUserPin});
    FileSystem& files = application->Files();
    files.Add(files.Root(), File::Transparent(kDirectoryFile, Tlv(kApplicationIdTag, Hex(kApplicationId))));
    files.Add(files.Root(), File::Transparent(kLongFile, LongContent()));
    files.Add(files.Root(), File::Transparent(kPrivateFile, Ascii("private"), user, user));
    files.Add(files.Root(), File::Records(kRecordFile, {Ascii("one"), Ascii("two"), Ascii("three")}));
    File& directory = files.Add(files.Root(), File::Directory(kApplication, user, Hex(kApplicationId)));
    files.Add(directory, File::Transparent(kApplicationFile, Ascii("application"), Access::Always(), user));

    const Contacts contacts{Hex(kHistoricalBytes), protocol, protocol == Protocol::T1};
    return std::make_unique<NativeCard>(contacts, std::move(application));
}

}  // namespace sim::iso
