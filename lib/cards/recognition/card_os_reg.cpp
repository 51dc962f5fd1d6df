/*
 * Maps a card's historical bytes, written as text, to a name and to the factory that makes its
 * card OS. One registry serves the whole process, and its lock is held for each access. Insert and
 * InsertFamilies fill the built-in tables; they must run before user cards are added, because a
 * user card borrows its factory from a family or card name found there. The XML lists are built
 * from the same maps and handed out as C strings that the registry keeps.
 */
#include "lib/cards/recognition/card_os_reg.h"

#include <map>
#include <set>

#include "lib/cards/recognition/user_cards.h"
#include "lib/core/critical_section.h"

namespace tul {
namespace {

// A built-in row with this key is the fallback for cards that no other row matches.
constexpr std::string_view kWildcard = "*";

// Applications get these bytes as they are, odd as the encoding's name and the line ends may be.
constexpr auto kListStart = "<?xml version=\"1.0\" encoding=\"utf8\"?>\r<root>\r";
constexpr auto kListEnd = "</root>";

struct Card {
    std::string name;
    CardOSFactory factory;
};

// The transparent comparison lets a string_view be looked up without making a string. The sorted
// order is what NextCard walks along.
template <class Value>
using Map = std::map<std::string, Value, std::less<>>;

struct Registry {
    CriticalSection lock;
    Map<Card> builtinCards;
    Map<Card> userCards;
    Map<CardOSFactory> cardNames;
    Map<CardOSFactory> families;
    // Owns the text behind the pointers given to callers. Elements of a set don't move when others
    // are added, and an equal list is stored just once.
    std::set<std::string> listsHandedOut;
};

/// Never destroyed: a client may still call the module from its own exit handlers.
Registry& TheRegistry() {
    static auto& registry = *new Registry;
    return registry;
}

// The pointer leads into the map, so use it only under the lock and before the entry is erased.
template <class Value>
const Value* Find(const Map<Value>& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Changes ASCII letters only, whatever the locale: "3B6F" becomes "3b6f".
std::string Lowered(std::string_view text) {
    std::string lowered;
    for (const char c : text) lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lowered;
}

std::string Escaped(std::string_view text) {
    std::string escaped;
    // One pass over the input, so the ampersand that a replacement brings in is not replaced
    // again.
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Field(const std::string& tag, const std::string& content) {
    return "\t\t<" + tag + ">" + content + "</" + tag + ">\r";
}

std::string CardElements(const Map<Card>& cards, const std::string& internal) {
    std::string elements;
    for (const auto& [historicalBytes, card] : cards) {
        elements += "\t<card internal=\"" + internal + "\">\r" + Field("name", Escaped(card.name)) +
                    Field("historicalbytes", historicalBytes) + "\t</card>\r";
    }
    return elements;
}

const char* HandOut(Registry& registry, const std::string& elements) {
    return registry.listsHandedOut.insert(kListStart + elements + kListEnd).first->c_str();
}

}  // namespace

void CardOSReg::Insert(std::span<const CardTableRow> cards) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    for (const CardTableRow& row : cards) {
        if (!row.factory) continue;
        Card& card = registry.builtinCards[std::string(row.historicalBytes)];
        // For repeated historical bytes the first factory stays but the last name wins. Rows with
        // name A and factory f, then name B and factory g, leave B with f here, while `cardNames`
        // leads A to f and B to g.
        if (!card.factory) card.factory = row.factory;
        card.name = row.name;
        registry.cardNames[card.name] = row.factory;
    }
}

void CardOSReg::InsertFamilies(std::span<const FamilyTableRow> families) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    for (const FamilyTableRow& row : families) {
        if (row.factory) registry.families[std::string(row.name)] = row.factory;
    }
}

// The lists handed out are kept, since callers may still hold pointers to them.
void CardOSReg::Clear() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    registry.builtinCards.clear();
    registry.userCards.clear();
    registry.cardNames.clear();
    registry.families.clear();
}

CardOSFactory CardOSReg::GetCreatePointer(std::string_view historicalBytes) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    // Built-in rows come first, so a user card can't replace one, but it does go before the
    // wildcard. The key is compared as given; user cards are stored in lower case.
    const Card* card = Find(registry.builtinCards, historicalBytes);
    if (!card) card = Find(registry.userCards, historicalBytes);
    if (!card) card = Find(registry.builtinCards, kWildcard);
    return card ? card->factory : nullptr;
}

std::unique_ptr<ISCardOS> CardOSReg::CreateOS(std::string_view historicalBytes, std::unique_ptr<ISCardAccess> access) {
    const CardOSFactory create = GetCreatePointer(historicalBytes);
    // The factory runs after the lock is released. If there is none, `access` ends with this call.
    return create ? create(std::move(access)) : nullptr;
}

std::string CardOSReg::GetCardName(std::string_view historicalBytes) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    const std::string key = Lowered(historicalBytes);
    // The wildcard is left out here, so a card that only the fallback serves has no name.
    const Card* card = Find(registry.builtinCards, key);
    if (!card) card = Find(registry.userCards, key);
    return card ? card->name : std::string();
}

// Steps through the built-in keys: with "3b" and "4f", no argument gives "3b", "3b" gives "4f",
// and "4f" gives none. A key that is not in the map also ends the walk.
std::optional<std::string> CardOSReg::NextCard(std::optional<std::string_view> historicalBytes) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    const Map<Card>& cards = registry.builtinCards;
    if (historicalBytes && !cards.contains(*historicalBytes)) return std::nullopt;
    const auto next = historicalBytes ? cards.upper_bound(*historicalBytes) : cards.begin();
    if (next == cards.end()) return std::nullopt;
    return next->first;
}

bool CardOSReg::AddUserCard(UserCard card) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    // A family name goes before an equal card name. If neither is known, nothing is stored.
    const CardOSFactory* factory = Find(registry.families, card.name);
    if (!factory) factory = Find(registry.cardNames, card.name);
    if (!factory) return false;
    registry.userCards[Lowered(card.historicalBytes)] = {std::move(card.name), *factory};
    return true;
}

bool CardOSReg::ReadUserCardsXML(const std::string& path) {
    // Parsed before the lock is taken; if reading fails, the earlier user cards stay.
    const auto cards = ReadCardListXML(path);
    if (!cards) return false;
    Registry& registry = TheRegistry();
    // Held over clearing and refilling, so other threads never see a partly filled list.
    // AddUserCard takes it again.
    const Lock lock(registry.lock);
    registry.userCards.clear();
    // Cards with an unknown name are skipped and don't change the result.
    for (const UserCard& card : *cards) AddUserCard(card);
    return true;
}

bool CardOSReg::ReadUserCardsINI(const std::string& path) {
    const auto cards = ReadCardListINI(path);
    if (!cards) return false;
    // Adds to the user cards already there, unlike the XML variant; an entry with the same
    // historical bytes is overwritten.
    for (const UserCard& card : *cards) AddUserCard(card);
    return true;
}

const char* CardOSReg::GetSupportedCardsXML() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    return HandOut(registry, CardElements(registry.builtinCards, "1") + CardElements(registry.userCards, "0"));
}

const char* CardOSReg::GetSupportedFamiliesXML() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    std::string elements;
    for (const auto& family : registry.families) elements += "\t<card>\r" + Field("name", family.first) + "\t</card>\r";
    return HandOut(registry, elements);
}

}  // namespace tul
