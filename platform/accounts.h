#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace platform {

/// A user account of the machine.
struct Account {
    std::string name;
    std::string domain;  ///< The machine or domain that knows the account.
    /// A stable text that names the account, "S-1-" and decimal numbers, at most 47 characters.
    std::string sid;
};

class Accounts : public Service<Accounts> {
public:
    static Accounts& Native();

    /// The account that the process runs as; nothing if the machine does not know it.
    virtual std::optional<Account> Current() = 0;
    /// Nothing for a name that no account has.
    virtual std::optional<Account> ByName(std::string_view name) = 0;
};

}  // namespace platform
