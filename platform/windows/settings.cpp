#include "platform/settings.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/windows/wide_text.h"

// Settings are registry values: the user's under HKEY_CURRENT_USER, the machine's under HKEY_LOCAL_MACHINE, with the
// same key paths. The registry matches keys and names without regard to case, and one value is written atomically.

namespace platform {
namespace {

HKEY RootOf(Scope scope) {
    return scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

/// A text or a number, as text; any other type of value, an expandable text too, counts as missing.
std::optional<std::string> ReadValue(HKEY root, std::string_view key, std::string_view name) {
    const std::wstring wideKey = Widen(key);
    const std::wstring wideName = Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    constexpr DWORD kTypes = RRF_RT_REG_SZ | RRF_RT_REG_DWORD;
    if (RegGetValueW(root, wideKey.c_str(), wideName.c_str(), kTypes, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (RegGetValueW(root, wideKey.c_str(), wideName.c_str(), kTypes, &type, data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
    }
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    return Narrow(text);
}

class Registry : public Settings {
public:
    std::optional<std::string> Read(std::string_view key, std::string_view name) override {
        for (const Scope scope : {Scope::User, Scope::Machine}) {
            if (auto value = ReadValue(RootOf(scope), key, name)) return value;
        }
        return std::nullopt;
    }

    bool Write(Scope scope, std::string_view key, std::string_view name, std::string_view value) override {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(RootOf(scope), Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &opened, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const std::wstring text = Widen(value);
        // A value that holds a zero would be cut there by every reader.
        const bool faithful = text.find(L'\0') == std::wstring::npos && Narrow(text) == value;
        const LONG result = faithful ? RegSetValueExW(opened, Widen(name).c_str(), 0, REG_SZ,
                                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)))
                                     : ERROR_INVALID_DATA;
        RegCloseKey(opened);
        return result == ERROR_SUCCESS;
    }
};

}  // namespace

Settings& Settings::Native() {
    static Settings& settings = *new Registry;
    return settings;
}

}  // namespace platform
