#include "sim/core/minidriver.h"

#include "sim/core/compression.h"

namespace sim::minidriver {
namespace {

constexpr size_t kContainerNameUnits = 40;
constexpr size_t kNameSize = 8;
constexpr size_t kDirectoryEntries = 16;
constexpr size_t kDirectoryEntrySize = 12;
constexpr size_t kFileEntries = 48;
constexpr size_t kFileEntrySize = 16;
constexpr uint8_t kInUse = 0x01;

Bytes LittleEndian16(size_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

}  // namespace

Bytes ContainerRecord(std::string_view name, uint8_t flags, size_t signatureBits, size_t exchangeBits) {
    Bytes record;
    for (size_t unit = 0; unit < kContainerNameUnits; ++unit) {
        Append(record, LittleEndian16(unit < name.size() ? static_cast<uint8_t>(name[unit]) : 0));
    }
    Append(record, Join({Bytes{flags, 0x00}, LittleEndian16(signatureBits), LittleEndian16(exchangeBits)}));
    return record;
}

Bytes CertificateFile(const Bytes& certificate) {
    return Join({Hex("0100"), LittleEndian16(certificate.size()), Compress(certificate, Frame::Zlib)});
}

Bytes NameField(std::string_view name) {
    Bytes field = Ascii(name);
    field.resize(kNameSize, 0x00);
    return field;
}

Bytes DirectoryTable(std::initializer_list<std::string_view> directories) {
    Bytes table;
    for (const std::string_view name : directories) {
        Bytes entry = Join({Bytes{kInUse, 0x00}, Ascii(name)});
        entry.resize(kDirectoryEntrySize);
        Append(table, entry);
    }
    table.resize(kDirectoryEntries * kDirectoryEntrySize);
    return table;
}

Bytes FileTable(const std::vector<File>& files) {
    Bytes table;
    for (const File& file : files) {
        Bytes entry = Join({Bytes{kInUse, 0x00, file.directory}, Ascii(file.name)});
        entry.resize(kFileEntrySize - 2);
        Append(entry, LittleEndian16(file.content.size()));
        Append(table, entry);
    }
    table.resize(kFileEntries * kFileEntrySize);
    return table;
}

}  // namespace sim::minidriver
