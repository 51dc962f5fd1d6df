#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <wx/string.h>

#include "lib/core/blob.h"

/// Between what windows show and the bytes below them. Unlike wxString's own conversions, none of these depends on the
/// locale of the process.
namespace widgets {

/// For paths and our own texts.
wxString FromUtf8(std::string_view text);
std::string ToUtf8(const wxString& text);

/// For whatever comes from a card or a file: UTF-8 where that is valid, else ISO 8859-1.
wxString FromCardBytes(tul::ByteView bytes);
wxString FromCardBytes(std::string_view bytes);
/// The UTF-8 of a PIN, a label or a value. It leaves no copy behind.
tul::Blob ToCardBytes(const wxString& text);

/// For the text of distinguished names.
wxString FromLatin1(std::string_view text);
/// Nothing if a character does not fit.
std::optional<std::string> ToLatin1(const wxString& text);

}  // namespace widgets
