#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/core/allocation.h"

namespace tul {

/// Builds a card OS that owns the access. Its address also tells which card OS a card has.
using CardOSFactory = std::unique_ptr<ISCardOS> (*)(std::unique_ptr<ISCardAccess> access);

/// The factory of a class: `&CreateCardOS<ISO7816OS>`.
template <class OS>
std::unique_ptr<ISCardOS> CreateCardOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<OS>(std::move(access));
}

struct CardTableRow {
    std::string_view historicalBytes;  ///< In lower-case hexadecimal; "*" stands for every card that has no row.
    CardOSFactory factory;
    std::string_view name;
};

struct FamilyTableRow {
    std::string_view name;
    CardOSFactory factory;
};

/// A card that an administrator has added.
struct UserCard {
    std::string name;  ///< Of a family or of a built-in card, whose card OS it gets.
    std::string historicalBytes;
};

/// Recognises a card by its historical bytes, given as lower-case hexadecimal text. Any thread may use it.
class CardOSReg {
public:
    /// Of several rows with the same historical bytes, the first gives the factory and the last the name. A row without
    /// a factory is passed over, as it is by InsertFamilies.
    static void Insert(std::span<const CardTableRow> cards);
    static void InsertFamilies(std::span<const FamilyTableRow> families);
    /// Forgets all cards and families, also the user-defined cards.
    static void Clear();

    /// The built-in card's factory, else the user-defined card's, else the wildcard's, else null.
    static CardOSFactory GetCreatePointer(std::string_view historicalBytes);
    /// Null for an unknown card.
    static std::unique_ptr<ISCardOS> CreateOS(std::string_view historicalBytes, std::unique_ptr<ISCardAccess> access);

    /// Whatever the case of the text; empty for an unknown card.
    static std::string GetCardName(std::string_view historicalBytes);
    /// The built-in card after this one, or without one the first. Nothing after the last and after an unknown one.
    static std::optional<std::string> NextCard(std::optional<std::string_view> historicalBytes);

    /// Adds or replaces a card. False if its name is unknown. The historical bytes may be in either case.
    static bool AddUserCard(UserCard card);

    // The two forms of ATRList.ini. Entries that make no sense are skipped.

    /// Replaces all user-defined cards. False, with nothing changed, if the file is not XML or can't be read.
    static bool ReadUserCardsXML(const std::string& path);
    /// Adds to the user-defined cards. False if the file can't be read.
    static bool ReadUserCardsINI(const std::string& path);

    // The lists as they are now. A text stays valid for as long as the library is loaded.
    static const char* GetSupportedCardsXML();
    static const char* GetSupportedFamiliesXML();
};

}  // namespace tul
