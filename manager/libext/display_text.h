#pragma once

#include <string>

#include "lib/core/blob.h"

// Bytes from cards and modules as UTF-8 for people to read.

namespace manager {

/// A field of fixed width without the blanks that fill it up; "empty" if nothing else is in it.
std::string BytesToDisplayText(tul::ByteView field);

/// Two upper-case digits for each byte.
std::string BlobToHex(tul::ByteView bytes);

/// An identifier or a serial number: as text if all of it is printable ASCII up to "z", else in hexadecimal; "empty"
/// for none.
std::string BlobToDisplayText(tul::ByteView bytes);

}  // namespace manager
