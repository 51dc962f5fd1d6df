#pragma once

#include <string_view>
#include <typeinfo>

#include "lib/cards/token/scard_token.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

// What the StarCOS tokens share in their detection and creation.
namespace tul::starcos {

/// Whether the card OS is of exactly the class OS, not of one derived from it, and the card selects the application.
template <class OS>
bool SelectsApplication(ISCardOS& os, std::string_view aid) {
    if (typeid(os) != typeid(OS)) return false;
    try {
        os.SelectApp(hex2blob(aid));
        return true;
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

/// Whether the card OS is of exactly the class OS and its card holds a profile of that type; false if it can't tell.
template <class OS>
bool HoldsProfile(ISCardOS& os, TokenProfileType type) {
    if (typeid(os) != typeid(OS)) return false;
    try {
        return os.GetTokenProfileType() == type;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

/// The token on a card OS of the class OS, or of one derived from it; for any other "wrong OS type" at `where`.
template <class Token, class OS>
std::unique_ptr<SCardToken> CreateOn(ISCardOS& os, std::string_view where) {
    auto* starcos = dynamic_cast<OS*>(&os);
    if (!starcos) throw SmartcardException("wrong OS type", where);
    return tulnew<Token>(*starcos);
}

}  // namespace tul::starcos
