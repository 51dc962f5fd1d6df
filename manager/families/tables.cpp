#include "manager/families/tables.h"

#include "manager/families/generic/item_data.h"
#include "manager/families/generic/token.h"

namespace manager {

const Families& KnownFamilies() {
    // {typeid(tul::LibraryToken), &CreateToken<Token>},
    static const std::vector<TokenRow> tokens = {};

    static const std::vector<ProfileNameRow> profiles = {
        {GenericToken::kProfileName, &CreateItemData<GenericItemData>},
    };

    // {&tul::CreateSomeCardOS, &CreateItemData<ItemData>},
    static const std::vector<CardOSRow> cardSystems = {};

    static const Families families{tokens, &CreateToken<GenericToken>, profiles, cardSystems};
    return families;
}

}  // namespace manager
