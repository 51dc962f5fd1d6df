#pragma once

#include <string>
#include <vector>

#include "lib/core/blob.h"

namespace manager {

/// Paths are UTF-8.
bool IsExistingFile(const std::string& path);

/// The DER of the certificates in a file: all those of a PKCS#7 bundle if its name ends in ".p7b", else the one that it
/// holds as DER, Base64 or PEM. None if the file is anything else or can't be read.
std::vector<tul::Blob> ReadCertificateFiles(const std::string& path);
/// The same, but a file that can't be read or decoded throws the library's exception, which says why.
std::vector<tul::Blob> DecodeCertificateFiles(const std::string& path);

/// The first of them, or nothing.
tul::Blob ReadCertificateFile(const std::string& path);

}  // namespace manager
