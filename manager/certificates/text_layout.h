#pragma once

#include <string>
#include <string_view>

#include "lib/core/conversions.h"

// The multi-line texts of names and extensions begin each line with a prefix, which grows with the depth.

inline constexpr std::string_view kIndentStep = "   ";

inline std::string Indented(const std::string& prefix, int steps = 1) {
    return steps == 0 ? prefix : Indented(prefix + std::string(kIndentStep), steps - 1);
}

inline std::string Line(const std::string& prefix, const std::string& text) {
    return prefix + text + '\n';
}

/// A label with its value on the next line, one step deeper.
inline std::string LabelledLines(const std::string& prefix, const std::string& label, const std::string& value) {
    return Line(prefix, label) + Line(Indented(prefix), value);
}

/// A text with a zero byte inside is given in hexadecimal, so that it can't pass for the part before the zero.
inline std::string UncutText(const std::string& text) {
    return text.find('\0') == text.npos ? text : tul::blob2hex(tul::AsBytes(text));
}
