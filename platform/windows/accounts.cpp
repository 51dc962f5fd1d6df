#include "platform/accounts.h"

#include <windows.h>
// After windows.h, which they need.
#include <lmcons.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

/// The user account of that name, as the machine or its domain knows it; groups and other SIDs are no accounts.
std::optional<Account> LookUp(const std::wstring& name) {
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return std::nullopt;
    std::vector<uint8_t> sid(sidSize);
    std::wstring domain(domainSize, L'\0');
    if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use) ||
        use != SidTypeUser) {
        return std::nullopt;
    }
    domain.resize(domainSize);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) return std::nullopt;
    Account account{.name = Narrow(name), .domain = Narrow(domain), .sid = Narrow(text)};
    LocalFree(text);
    return account;
}

class SecurityAccounts : public Accounts {
public:
    std::optional<Account> Current() override {
        wchar_t name[UNLEN + 1];
        DWORD size = UNLEN + 1;
        if (!GetUserNameW(name, &size) || size == 0) return std::nullopt;
        return LookUp(std::wstring(name, size - 1));
    }

    std::optional<Account> ByName(std::string_view name) override {
        const std::wstring wide = Widen(name);
        if (wide.empty() || wide.find(L'\0') != std::wstring::npos || Narrow(wide) != name) return std::nullopt;
        return LookUp(wide);
    }
};

}  // namespace

Accounts& Accounts::Native() {
    static Accounts& accounts = *new SecurityAccounts;
    return accounts;
}

}  // namespace platform
