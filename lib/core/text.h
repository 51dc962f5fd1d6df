#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// Replaces `wide` by the UTF-16 form of the text up to its first zero byte. A broken sequence becomes '?' and makes
/// the result false; overlong forms and encoded surrogates pass as what they spell.
bool Utf8ToWide(std::string_view utf8, std::u16string& wide);

/// A surrogate without its partner becomes '?'.
std::string WideToUtf8(std::u16string_view wide);

/// The 16-bit units of big-endian bytes, as in a BMPString. An odd last byte is dropped.
std::u16string BigEndianToWide(ByteView bytes);

/// By the strict rules of RFC 3629.
bool IsValidUtf8(std::string_view text);

/// For showing distinguished-name text, which is ISO 8859-1 inside the library.
std::string Latin1ToUtf8(std::string_view latin1);

/// For taking such text from a person. Nothing if it is not UTF-8 or has a character above U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

/// For showing a card's bytes, which never fails: they are read as UTF-8 where that is valid, else as ISO 8859-1.
std::string CardTextToUtf8(ByteView bytes);

}  // namespace tul
