#include "platform/ini_text.h"

#include <algorithm>

namespace platform {
namespace {

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsEnclosed(std::string_view text, char open, char close) {
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

std::string_view Inside(std::string_view enclosed) {
    return enclosed.substr(1, enclosed.size() - 2);
}

}  // namespace

IniText::IniText(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        lines_.emplace_back(line);
        text.remove_prefix(std::min(line.size() + 1, text.size()));
    }
}

IniText::Position IniText::Locate(std::string_view section, std::string_view name) const {
    Position position;
    bool inSection = false;
    for (size_t i = 0; i < lines_.size() && !position.value; ++i) {
        const std::string_view line = Trim(lines_[i]);
        if (line.empty() || line.starts_with(';') || line.starts_with('#')) continue;

        const size_t equals = line.find('=');
        if (IsEnclosed(line, '[', ']')) {
            inSection = SameName(Trim(Inside(line)), section);
        } else if (inSection && equals != std::string_view::npos && SameName(Trim(line.substr(0, equals)), name)) {
            position.value = i;
        }
        if (inSection) position.sectionEnd = i + 1;
    }
    return position;
}

std::optional<std::string> IniText::Find(std::string_view section, std::string_view name) const {
    const std::optional<size_t> index = Locate(section, name).value;
    if (!index) return std::nullopt;
    const std::string_view line = lines_[*index];
    const std::string_view value = Trim(line.substr(line.find('=') + 1));
    return std::string(IsEnclosed(value, '"', '"') ? Inside(value) : value);
}

bool IniText::Set(std::string_view section, std::string_view name, std::string_view value) {
    const std::string quote = Trim(value) != value || IsEnclosed(value, '"', '"') ? "\"" : "";
    const std::string header = "[" + std::string(section) + "]";
    const std::string entry = std::string(name) + "=" + quote + std::string(value) + quote;

    // A line break or a stray '=' in any of the three would smuggle in a value of another name.
    const IniText alone(header + "\n" + entry);
    if (alone.lines_.size() != 2 || alone.Find(section, name) != value) return false;

    const Position position = Locate(section, name);
    if (position.value) {
        lines_[*position.value] = entry;
    } else if (position.sectionEnd) {
        lines_.insert(lines_.begin() + *position.sectionEnd, entry);
    } else {
        if (!lines_.empty()) lines_.emplace_back();
        lines_.insert(lines_.end(), {header, entry});
    }
    return true;
}

std::string IniText::Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text;
}

}  // namespace platform
