#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

#include "manager/shell/command.h"
#include "manager/shell/fallible.h"

namespace manager {

/// A row of the property list. One without a value is not shown.
struct Param {
    std::string name;   ///< In English.
    std::string value;  ///< UTF-8, or a card's bytes as they are.

    bool operator==(const Param&) const = default;
};

enum class When { Never, Always, LoggedIn, LoggedOut };

/// What nodes and tokens have in common: property rows, and rules for which commands may run. A subclass states both in
/// its constructor.
class Inspectable : public Fallible {
public:
    Inspectable(const Inspectable&) = delete;
    Inspectable& operator=(const Inspectable&) = delete;
    virtual ~Inspectable() = default;

    /// It may ask the card. A value that can't be had is empty.
    virtual std::vector<Param> GetParams();

    /// Whether the command may run now. It may ask the card.
    virtual bool IsCommandEnabled(Command command) = 0;

protected:
    Inspectable() = default;

    // Each of these replaces the value of the row with that name, or else appends the row.
    void SetParam(std::string_view name, std::string value);
    /// The value is read each time that it is shown.
    void SetLiveParam(std::string_view name, std::function<std::string()> read);

    /// From now on the row shows the value that it gives now, or an empty one if that can't be had.
    void FreezeParam(std::string_view name);
    /// Empty without such a row.
    std::string GetParamValue(std::string_view name) const;
    /// Puts the rows of those names, as far as there are any, after all others, in that order.
    void MoveParamsToEnd(std::initializer_list<std::string_view> names);

    // A later rule for a command replaces the earlier one.
    void Enable(std::initializer_list<Command> commands, When when);
    void EnableIf(std::initializer_list<Command> commands, const std::function<bool()>& condition);

    /// Nothing if there is no rule for the command.
    std::optional<bool> ApplyRule(Command command) const;

    /// What When::LoggedIn and When::LoggedOut ask.
    virtual bool IsLoggedIn() const = 0;

private:
    struct Row {
        std::string name;
        std::function<std::string()> read;
    };

    std::vector<Row> rows_;
    std::map<Command, std::function<bool()>> rules_;
};

}  // namespace manager
