#include "lib/os/starcos/starcos30_layout.h"

#include <algorithm>
#include <cctype>

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"

namespace tul::starcos30 {

Blob InstalledOdf() {
    std::array<DirectoryFile, kDirectoryFiles.size()> byTag = kDirectoryFiles;
    std::sort(byTag.begin(), byTag.end(), [](const auto& a, const auto& b) { return a.odfTag < b.odfTag; });
    Blob odf;
    for (const DirectoryFile& file : byTag)
        odf += Blob{file.odfTag, 0x06, 0x30, 0x04, 0x04, 0x02} + short2blob(file.id);
    return odf;
}

Blob AfterPin(uint8_t reference) {
    return hex2blob("A40795010883") +
           Blob{0x02, static_cast<uint8_t>(reference & kLocalPinBit), static_cast<uint8_t>(reference & ~kLocalPinBit)};
}

Blob KeyOnlyRuleRecord() {
    // Access mode 7E: every bit of ISO 7816-4 but 01, READ RECORD.
    return hex2blob("80017E") + AfterPin(kUserPin);
}

namespace {

/// CREATE FILE of an EF with its control parameters.
Blob CreateEFCommand(const Blob& parameters) {
    const Blob data = Blob{0x62, static_cast<uint8_t>(parameters.size())} + parameters;
    return hex2blob(iso7816::kCreateFile) + Blob{static_cast<uint8_t>(data.size())} + data;
}

}  // namespace

Blob CreateTransparentEFCommand(uint16_t id, uint16_t size, uint8_t rule, std::optional<uint8_t> shortId) {
    Blob body = Blob{0x80, 0x02} + short2blob(size) + Blob{0x82, 0x01, 0x11, 0x83, 0x02} + short2blob(id);
    if (shortId) body += Blob{0x88, 0x01, *shortId};
    return CreateEFCommand(body + hex2blob("8A0105A1038B01") + Blob{rule});
}

Blob CreateRecordFileCommand(const RecordFile& file) {
    Blob body =
        Blob{0x82, 0x05, file.descriptor, 0x41, 0x00, file.recordSize, file.records, 0x83, 0x02} + short2blob(file.id);
    if (file.size) body += Blob{0x85, 0x02} + short2blob(*file.size);
    if (file.shortId) body += Blob{0x88, 0x01, *file.shortId};
    body += hex2blob("8A0105");
    if (file.rule) body += hex2blob("A1038B01") + Blob{*file.rule};
    return CreateEFCommand(body);
}

Blob CreateDirectoryFileCommand(const DirectoryFile& file) {
    return CreateRecordFileCommand({.id = file.id,
                                    .recordSize = file.recordSize,
                                    .records = file.records,
                                    .size = file.size,
                                    .rule = kPublicRule});
}

Blob CreateDFCommand(const ApplicationDF& df) {
    const Blob aid = hex2blob(df.aid);
    const Blob body = hex2blob("820138") + Blob{0x83, 0x02} + short2blob(df.id) +
                      Blob{0x84, static_cast<uint8_t>(aid.size())} + aid + hex2blob("8A0105A1038B0101");
    const Blob data = Blob{0x62, static_cast<uint8_t>(body.size())} + body;
    return hex2blob("00E03800") + Blob{static_cast<uint8_t>(data.size())} + data;
}

std::string NamedFile(std::string_view name, uint16_t id) {
    std::string hex = blob2hex(short2blob(id));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::string(name) + " (" + hex + ")";
}

}  // namespace tul::starcos30
