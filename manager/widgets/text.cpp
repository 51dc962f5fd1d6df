/*
 * Converts between wxString and bytes. Card text and ISO 8859-1 pass through UTF-8 on their way,
 * except in ToCardBytes, which encodes straight into the Blob.
 */
#include "manager/widgets/text.h"

#include <wx/strconv.h>

#include "lib/core/text.h"

namespace widgets {

wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

std::string ToUtf8(const wxString& text) {
    return text.utf8_string();
}

wxString FromCardBytes(tul::ByteView bytes) {
    return FromUtf8(tul::CardTextToUtf8(bytes));
}

wxString FromCardBytes(std::string_view bytes) {
    return FromCardBytes(tul::AsBytes(bytes));
}

tul::Blob ToCardBytes(const wxString& text) {
    const wxMBConvStrictUTF8 utf8;
    // The first call only measures, and the second fills a buffer of just that size. As the length
    // is given, no terminating zero is counted.
    const size_t size = utf8.FromWChar(nullptr, 0, text.wc_str(), text.length());
    // Text that cannot be encoded gives the same empty Blob as empty text.
    if (size == wxCONV_FAILED || size == 0) return {};
    tul::Blob bytes(size);
    utf8.FromWChar(reinterpret_cast<char*>(bytes.data()), size, text.wc_str(), text.length());
    return bytes;
}

wxString FromLatin1(std::string_view text) {
    return FromUtf8(tul::Latin1ToUtf8(text));
}

std::optional<std::string> ToLatin1(const wxString& text) {
    return tul::Utf8ToLatin1(ToUtf8(text));
}

}  // namespace widgets
