#include "sim/java/minidriver_applet.h"

namespace sim::java {
namespace {

constexpr uint16_t kApplication = 0xA000;
constexpr uint16_t kDirectoryTable = 0xA001;
constexpr uint16_t kFileTable = 0xA002;
constexpr uint16_t kFirstFile = 0xA200;
constexpr size_t kDirectoryEntries = 16;
constexpr size_t kDirectoryEntrySize = 12;
constexpr size_t kFileEntries = 48;
constexpr size_t kFileEntrySize = 16;
constexpr uint8_t kInUse = 0x01;
constexpr uint8_t kDefaultSelected = 0x04;
constexpr size_t kCardInfoSize = 64;

}  // namespace

MinidriverApplet::MinidriverApplet(Host /*host*/) {}

std::vector<std::string_view> MinidriverDirectories() {
    return {"", "mscp"};
}

std::vector<MinidriverFile> MinidriverFiles() {
    Bytes cardInfo(kCardInfoSize);
    return {{0, "cardid", Hex(kMinidriverCardId)},
            {0, "cardcf", Bytes(6)},
            {0, "cardapps", Join({Ascii("mscp"), Bytes(4)})},
            {0, "cardinfo", cardInfo},
            {1, "cmapfile", {}}};
}

Bytes DirectoryTable(const std::vector<std::string_view>& directories) {
    Bytes table;
    for (const std::string_view name : directories) {
        Bytes entry = Join({Bytes{kInUse, 0x00}, Ascii(name)});
        entry.resize(kDirectoryEntrySize);
        Append(table, entry);
    }
    table.resize(kDirectoryEntries * kDirectoryEntrySize);
    return table;
}

Bytes FileTable(const std::vector<MinidriverFile>& files) {
    Bytes table;
    for (const MinidriverFile& file : files) {
        Bytes entry = Join({Bytes{kInUse, 0x00, file.directory}, Ascii(file.name)});
        entry.resize(kFileEntrySize - 2);
        Append(entry, Bytes{static_cast<uint8_t>(file.content.size()), static_cast<uint8_t>(file.content.size() >> 8)});
        Append(table, entry);
    }
    table.resize(kFileEntries * kFileEntrySize);
    return table;
}

std::unique_ptr<JavaCard> IssueJavaMinidriver() {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("f04b454c5641"), Hex(MinidriverApplet::kAid), {}, kDefaultSelected);
    Applet& applet = card->InstalledApplet(MinidriverApplet::kAid);
    applet.PinStore().Add(kMinidriverSoPin, {.value = Ascii("12345678"), .maxTries = 10});
    applet.PinStore().Add(kMinidriverUserPin, {.value = Ascii("123456"), .unblocker = kMinidriverSoPin});

    const Access administrators = Access::After({kMinidriverUserPin, kMinidriverSoPin});
    FileSystem& files = applet.Files();
    File& application = files.Add(files.Root(), File::Directory(kApplication, administrators, Hex(kMinidriverAid)));
    files.Add(application, File::Transparent(kDirectoryTable, DirectoryTable(MinidriverDirectories()), Access::Always(),
                                             administrators));
    const std::vector<MinidriverFile> content = MinidriverFiles();
    files.Add(application, File::Transparent(kFileTable, FileTable(content), Access::Always(), administrators));
    for (size_t n = 0; n < content.size(); ++n) {
        files.Add(application, File::Transparent(static_cast<uint16_t>(kFirstFile + n), content[n].content,
                                                 Access::Always(), administrators));
    }
    card->Reset();
    return card;
}

}  // namespace sim::java
