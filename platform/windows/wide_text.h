#pragma once

#include <string>
#include <string_view>

namespace platform {

// The system's calls take UTF-16; inside, text is UTF-8. Invalid sequences become U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace platform
