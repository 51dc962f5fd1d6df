// pellora writes one machine-wide setting. The token manager starts it with the administrator's rights.

#include <charconv>
#include <iostream>

#include "platform/settings.h"

namespace {

bool IsDword(std::string_view text) {
    uint32_t number = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, number);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string_view(argv[3]) != "REG_DWORD" || !IsDword(argv[4])) {
        std::cerr << "usage: pellora KEY-PATH NAME REG_DWORD DECIMAL-VALUE\n";
        return 2;
    }
    if (!platform::Settings::Get().Write(platform::Scope::Machine, argv[1], argv[2], argv[4])) {
        std::cerr << "pellora: cannot write the settings in " << SettingsFolder(platform::Scope::Machine) << '\n';
        return 1;
    }
    return 0;
}
