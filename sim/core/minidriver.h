#pragma once

#include <string_view>

#include "sim/core/bytes.h"

/// The files of the minidriver card layout, and the tables in which cards without file names keep them.
namespace sim::minidriver {

inline constexpr size_t kContainerRecordSize = 86;
inline constexpr uint8_t kValidContainer = 0x01;
inline constexpr uint8_t kDefaultContainer = 0x03;

/// A record of cmapfile: the name in 40 UTF-16 units, the flags, a reserved byte and the sizes of the signature and
/// the key-exchange key in bits, both little-endian.
Bytes ContainerRecord(std::string_view name, uint8_t flags, size_t signatureBits, size_t exchangeBits);
/// A certificate file: 01 00, the certificate's length in two bytes, least significant first, and its zlib stream.
Bytes CertificateFile(const Bytes& certificate);
/// A name as the 8-byte field in which cards take it.
Bytes NameField(std::string_view name);

/// A file of the layout: the number of its directory in the directory table, its name and its content.
struct File {
    uint8_t directory;
    std::string_view name;
    Bytes content;
};
/// 16 entries of 12 bytes: in use, 00 and the name ended by 00.
Bytes DirectoryTable(std::initializer_list<std::string_view> directories);
/// 48 entries of 16 bytes: in use, 00, the directory, the name ended by 00 and the size, least significant first.
Bytes FileTable(const std::vector<File>& files);

}  // namespace sim::minidriver
