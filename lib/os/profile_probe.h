#pragma once

#include <initializer_list>
#include <span>

#include "lib/cards/os/card_os.h"

namespace tul {

/// One selection of a probe: the id in hexadecimal.
struct ProbeSelection {
    SelectType type;
    std::string_view id;
};

/// A profile that is on the card if every one of these selections succeeds, in this order.
struct ProfileProbe {
    TokenProfileType profile;
    std::initializer_list<ProbeSelection> selections;
};

/// The profile of the first probe whose selections all succeed; Unknown if none does. A refused selection ends its
/// probe and is no error.
TokenProfileType Probe(ISCardOS& os, std::span<const ProfileProbe> probes);

}  // namespace tul
