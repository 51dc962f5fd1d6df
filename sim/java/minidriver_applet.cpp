/*
 * Issues a card whose applet has no commands of its own: the constructor does nothing, and the
 * whole layout is written from outside through the applet's PIN store and file system.
 * `IssueJavaMinidriver` installs the applet, adds the PINs, then the application directory, its
 * two tables and the files, and finally resets the card. One list of files feeds both the file
 * table and the files themselves, which keeps the two in step.
 */
#include "sim/java/minidriver_applet.h"

namespace sim::java {
namespace {

constexpr uint16_t kApplication = 0xA000;
constexpr uint16_t kDirectoryTable = 0xA001;
constexpr uint16_t kFileTable = 0xA002;
constexpr uint16_t kFirstFile = 0xA200;
constexpr uint8_t kDefaultSelected = 0x04;
constexpr size_t kCardInfoSize = 64;

}  // namespace

MinidriverApplet::MinidriverApplet(Host /*host*/) {}

std::vector<minidriver::File> MinidriverFiles() {
    // The first number is the directory's place in the directory table: 0 for the root, 1 for
    // "mscp".
    return {{0, "cardid", Hex(kMinidriverCardId)},
            {0, "cardcf", Bytes(6)},
            {0, "cardapps", minidriver::NameField("mscp")},
            {0, "cardinfo", Bytes(kCardInfoSize)},
            {1, "cmapfile", {}}};
}

std::unique_ptr<JavaCard> IssueJavaMinidriver() {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("f04b454c5641"), Hex(MinidriverApplet::kAid), {}, kDefaultSelected);
    Applet& applet = card->InstalledApplet(MinidriverApplet::kAid);
    applet.PinStore().Add(kMinidriverSoPin, {.value = Ascii("12345678"), .maxTries = 10});
    applet.PinStore().Add(kMinidriverUserPin, {.value = Ascii("123456"), .unblocker = kMinidriverSoPin});

    // One list of rights serves the directory, the tables and the files, so both PINs open the
    // same things.
    const Access administrators = Access::After({kMinidriverUserPin, kMinidriverSoPin});
    FileSystem& files = applet.Files();
    File& application = files.Add(files.Root(), File::Directory(kApplication, administrators, Hex(kMinidriverAid)));
    files.Add(application, File::Transparent(kDirectoryTable, minidriver::DirectoryTable({"", "mscp"}),
                                             Access::Always(), administrators));
    const std::vector<minidriver::File> content = MinidriverFiles();
    files.Add(application,
              File::Transparent(kFileTable, minidriver::FileTable(content), Access::Always(), administrators));
    // The identifier follows from the position in the list, the same position as in the file
    // table: "cardapps" is entry 2 and becomes A202. Reordering `MinidriverFiles` therefore moves
    // files and table entries together.
    for (size_t n = 0; n < content.size(); ++n) {
        files.Add(application, File::Transparent(static_cast<uint16_t>(kFirstFile + n), content[n].content,
                                                 Access::Always(), administrators));
    }
    // The default-selected privilege takes effect at a reset, so the caller gets a card that
    // already answers in the applet.
    card->Reset();
    return card;
}

}  // namespace sim::java
