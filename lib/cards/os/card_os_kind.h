#pragma once

#include <typeinfo>

#include "lib/cards/os/card_os.h"

namespace tul {

/// Whether the card OS is of that class itself, not of one derived from it.
template <class OS>
bool IsExactly(ISCardOS& os) {
    return typeid(os) == typeid(OS);
}

/// The card OS as that class; "wrong OS type" if it is not one.
template <class OS>
OS& RequireCardOS(ISCardOS& os, const char* where) {
    auto* cardOS = dynamic_cast<OS*>(&os);
    if (!cardOS) throw SmartcardException("wrong OS type", where);
    return *cardOS;
}

}  // namespace tul
