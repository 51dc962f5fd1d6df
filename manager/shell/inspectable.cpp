#include "manager/shell/inspectable.h"

#include <algorithm>

namespace manager {

std::vector<Param> Inspectable::GetParams() {
    std::vector<Param> params;
    for (const Row& row : rows_) params.push_back({row.name, Attempt(row.read)});
    return params;
}

void Inspectable::SetParam(std::string_view name, std::string value) {
    SetLiveParam(name, [value = std::move(value)] { return value; });
}

void Inspectable::MoveParamsToEnd(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        const auto row =
            std::find_if(rows_.begin(), rows_.end(), [name](const Row& each) { return each.name == name; });
        if (row != rows_.end()) std::rotate(row, row + 1, rows_.end());
    }
}

void Inspectable::SetLiveParam(std::string_view name, std::function<std::string()> read) {
    for (Row& row : rows_) {
        if (row.name == name) {
            row.read = std::move(read);
            return;
        }
    }
    rows_.push_back({std::string(name), std::move(read)});
}

void Inspectable::FreezeParam(std::string_view name) {
    std::string value;
    // A row that the card does not give stays empty. A failure of the card or reader stays noted, as by Attempt: the
    // token that meets it while it is read is closed, and the error shown.
    if (!Attempt([&] { value = GetParamValue(name); }) && !MetDeviceFailure()) ClearErrorText();
    SetParam(name, std::move(value));
}

std::string Inspectable::GetParamValue(std::string_view name) const {
    for (const Row& row : rows_) {
        if (row.name == name) return row.read();
    }
    return {};
}

void Inspectable::AppendParam(std::string_view name, std::string value) {
    rows_.push_back({std::string(name), [value = std::move(value)] { return value; }});
}

void Inspectable::RemoveParams(std::initializer_list<std::string_view> names) {
    std::erase_if(rows_,
                  [names](const Row& row) { return std::find(names.begin(), names.end(), row.name) != names.end(); });
}

void Inspectable::Enable(std::initializer_list<Command> commands, When when) {
    EnableIf(commands, [this, when] {
        return when == When::Always || when == (IsLoggedIn() ? When::LoggedIn : When::LoggedOut);
    });
}

void Inspectable::EnableIf(std::initializer_list<Command> commands, const std::function<bool()>& condition) {
    for (const Command command : commands) rules_[command] = condition;
}

std::optional<bool> Inspectable::ApplyRule(Command command) const {
    const auto rule = rules_.find(command);
    if (rule == rules_.end()) return std::nullopt;
    try {
        return rule->second();
    } catch (const tul::Exception&) {
        return false;  // A card that can't be asked can't do the command either.
    }
}

}  // namespace manager
