#include "platform/accounts.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/account_ids.h"

namespace platform {
namespace {

std::string HostName() {
    utsname names{};
    return uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

std::optional<Account> FromEntry(const passwd* entry) {
    if (!entry) return std::nullopt;
    return Account{.name = entry->pw_name, .domain = HostName(), .sid = SidOfUser(entry->pw_uid)};
}

class UserDatabase : public Accounts {
public:
    std::optional<Account> Current() override {
        return Lookup([](passwd* entry, char* buffer, size_t size, passwd** found) {
            return getpwuid_r(geteuid(), entry, buffer, size, found);
        });
    }

    std::optional<Account> ByName(std::string_view name) override {
        const std::string text(name);
        if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
        return Lookup([&](passwd* entry, char* buffer, size_t size, passwd** found) {
            return getpwnam_r(text.c_str(), entry, buffer, size, found);
        });
    }

private:
    template <class Query>
    static std::optional<Account> Lookup(Query query) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (query(&entry, buffer.data(), buffer.size(), &found) != 0) return std::nullopt;
        return FromEntry(found);
    }
};

}  // namespace

std::string SidOfUser(uid_t uid) {
    return "S-1-22-1-" + std::to_string(uid);
}

std::optional<uid_t> UserOfSid(std::string_view sid) {
    constexpr std::string_view kPrefix = "S-1-22-1-";
    if (!sid.starts_with(kPrefix) || sid.size() == kPrefix.size() || sid.size() > kPrefix.size() + 10) {
        return std::nullopt;
    }
    uint64_t uid = 0;
    for (const char digit : sid.substr(kPrefix.size())) {
        if (digit < '0' || digit > '9') return std::nullopt;
        uid = uid * 10 + static_cast<uint64_t>(digit - '0');
    }
    if (uid > 0xFFFFFFFEu) return std::nullopt;
    return static_cast<uid_t>(uid);
}

Accounts& Accounts::Native() {
    static Accounts& accounts = *new UserDatabase;
    return accounts;
}

}  // namespace platform
