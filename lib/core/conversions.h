#pragma once

#include <string>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// The bytes that hexadecimal text denotes, in either case and with an optional "0x". Leading zeros stay, and an odd
/// first digit is a byte of its own. Any other character is a BadException.
Blob hex2blob(std::string_view text);
/// As hex2blob, with the spaces that group the digits of a long command passed over.
Blob spacedhex2blob(std::string_view text);

/// Two lower-case digits for each byte.
std::string blob2hex(ByteView bytes);

/// All bytes as text, zeros included. Unlike a Blob, a string is not wiped.
std::string blob2string(ByteView bytes);

/// The big-endian value of exactly two bytes, else a LogicalException.
uint16_t blob2short(ByteView bytes);
Blob short2blob(uint16_t value);

/// The big-endian value of up to four bytes (0 for none), else a LogicalException. "long" is 32 bits everywhere: these
/// bytes are stored on cards.
uint32_t blob2long(ByteView bytes);
Blob long2blob(uint32_t value);

/// The little-endian value of the `size` bytes (one to four) at `at`, as some cards store their lengths. Bytes past the
/// end are the error of indexing a Blob.
uint32_t LittleEndianAt(ByteView bytes, size_t at, size_t size);
/// Writes `value` into the `size` bytes at `at`, least significant first. A value that does not fit is a
/// LogicalException: it is never cut.
void SetLittleEndianAt(Blob& bytes, size_t at, size_t size, uint32_t value);

/// An unsigned big-endian number in two's complement: with a 00 in front where its top bit is set.
Blob unsigned2integer(ByteView number);

/// The value of a two's-complement number of any length. Throws if there are no bytes or the value does not fit.
int32_t integer2long(ByteView bytes);

/// Reads a whole file, whose path is UTF-8. False, with `content` untouched, if it can't be opened or read to its end.
[[nodiscard]] bool file2blob(std::string_view path, Blob& content);

/// A new random UUID as 36 characters.
std::string createUUID();

}  // namespace tul
