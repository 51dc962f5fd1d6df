#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The text of a settings file: `[section]` lines, `Name=value` lines, and comment lines that begin with ';' or '#'.
/// Blanks around names and values do not count; a value in double quotes keeps them. Other lines are ignored.
class IniText {
public:
    explicit IniText(std::string_view text);

    /// The first value of that name in a section of that name, both matched without regard to case.
    std::optional<std::string> Find(std::string_view section, std::string_view name) const;

    /// Replaces or adds one line and keeps all others. False, with nothing changed, if it would not read back as given.
    [[nodiscard]] bool Set(std::string_view section, std::string_view name, std::string_view value);

    std::string Text() const;

private:
    struct Position {
        std::optional<size_t> value;       ///< The line that holds the value.
        std::optional<size_t> sectionEnd;  ///< The line after the last entry of the section.
    };
    Position Locate(std::string_view section, std::string_view name) const;

    std::vector<std::string> lines_;
};

}  // namespace platform
