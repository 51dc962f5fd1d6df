#pragma once

#include <string>
#include <string_view>

#include "lib/core/blob.h"

// Paths are UTF-8. A name's extension is what follows its last dot; the `extension` arguments include the dot.

/// Creates or truncates the file and writes the bytes. False unless all of them got there.
[[nodiscard]] bool WriteBlobFile(std::string_view path, tul::ByteView data);

enum class OutputFileState {
    New,  ///< There is no such file. Whether it can be created shows only when it is written.
    NoFolder,
    Replaceable,
    WriteProtected,
};

/// What writing to the path would meet. Changes nothing.
OutputFileState ProbeOutputFile(std::string_view path);

/// Whether the folder part of the path has at most two characters: none, or a drive of its own such as "C:". A save
/// page leaves such a folder for the write to find.
bool HasShortFolderPart(std::string_view path);

/// Appends the extension to a name that has none.
std::string WithDefaultExtension(std::string_view path, std::string_view extension);

/// Exchanges the extension of a name that has one.
std::string WithExtensionReplaced(std::string_view path, std::string_view extension);
