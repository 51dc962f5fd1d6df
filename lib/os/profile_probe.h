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

/// The text of a two-byte file id, for a probe of a file that its layout names by number.
class FileIdText {
public:
    constexpr explicit FileIdText(uint16_t id) {
        constexpr std::string_view kDigits = "0123456789abcdef";
        for (size_t i = 0; i < sizeof digits_; ++i) digits_[i] = kDigits[(id >> (12 - 4 * i)) & 0xF];
    }
    constexpr operator std::string_view() const { return {digits_, sizeof digits_}; }

private:
    char digits_[4]{};
};

/// A profile that is on the card if every one of these selections succeeds, in this order.
struct ProfileProbe {
    TokenProfileType profile;
    std::initializer_list<ProbeSelection> selections;
};

/// The profile of the first probe whose selections all succeed; Unknown if none does. A refused selection ends its
/// probe and is no error. A card that fails a selection (65xx, 6Fxx), or goes, is thrown: it may hold the profile.
TokenProfileType Probe(ISCardOS& os, std::span<const ProfileProbe> probes);

/// Whether the card has this application. Only a selection refused because there is no such application answers
/// false: any other failure is thrown, for a card that answers with an error may well hold one.
bool HasApplication(ISCardOS& os, std::string_view aid);

}  // namespace tul
