#include "lib/cards/recognition/user_cards.h"

#include <tinyxml.h>

#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr size_t kLongestLine = 999;

const char* ChildText(const TiXmlElement& element, const char* name) {
    const TiXmlNode* child = element.FirstChild(name);
    const TiXmlNode* content = child ? child->FirstChild() : nullptr;
    return content && content->ToText() ? content->Value() : nullptr;
}

std::string_view WithoutBlanks(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    return text;
}

void ReadLine(std::string_view line, std::string& name, std::vector<UserCard>& cards) {
    const size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) return;

    const std::string_view key = WithoutBlanks(line.substr(0, equals));
    // Only blanks that end the line go, so one before its line end stays; CR LF is one line end.
    std::string_view value = WithoutBlanks(line.substr(equals + 1));
    if (value.ends_with("\r\n")) value.remove_suffix(1);
    if (value.ends_with('\n') || value.ends_with('\r')) value.remove_suffix(1);

    if (key == "Name") name = value;
    if (key == "Historicalbytes") cards.push_back({name, std::string(value)});
}

}  // namespace

std::optional<std::vector<UserCard>> ReadCardListXML(const std::string& path) {
    Blob content;
    if (!file2blob(path, content)) return std::nullopt;
    TiXmlDocument document;
    document.Parse(blob2string(content).c_str());
    if (document.Error()) return std::nullopt;

    std::vector<UserCard> cards;
    const TiXmlElement* root = document.RootElement();
    for (auto* card = root ? root->FirstChildElement("card") : nullptr; card; card = card->NextSiblingElement()) {
        const char* name = ChildText(*card, "name");
        const char* historicalBytes = ChildText(*card, "historicalbytes");
        if (name && historicalBytes) cards.push_back({name, historicalBytes});
    }
    return cards;
}

std::optional<std::vector<UserCard>> ReadCardListINI(const std::string& path) {
    Blob content;
    if (!file2blob(path, content)) return std::nullopt;

    std::vector<UserCard> cards;
    std::string name;
    for (std::string_view rest = AsText(content); !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? end : end + 1);
        ReadLine(line.substr(0, kLongestLine), name, cards);
        if (line.size() > kLongestLine) break;
        rest.remove_prefix(line.size());
    }
    return cards;
}

}  // namespace tul
