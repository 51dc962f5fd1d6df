#include "manager/dialogs/pin_rules.h"

#include "manager/libext/catalogue.h"

namespace manager {
namespace {

constexpr PinRule kRules[] = {
    {'A', 'Z', "The PIN must contain at least one capital ", "alphabetical character (A-Z).", /*isLetter=*/true},
    {'a', 'z', "The PIN must contain at least one small ", "alphabetical character (a-z).", /*isLetter=*/true},
    {'0', '9', "The PIN must contain at least one ", "numerical character (0-9).", /*isLetter=*/false},
};

}  // namespace

std::string MinimumLengthText(PinOwner owner, size_t minimum) {
    return Translate(owner == PinOwner::SO ? "The minimum length of the SO-PIN is "
                                           : "The minimum length of the User PIN is ") +
           std::to_string(minimum);
}

std::string MaximumLengthText(PinOwner owner, size_t maximum) {
    return Translate(owner == PinOwner::SO ? "The maximum length of the SO-PIN is "
                                           : "The maximum length of the User PIN is ") +
           std::to_string(maximum);
}

bool PinRule::Check(tul::ByteView pin) const {
    return std::any_of(pin.begin(), pin.end(), [this](uint8_t byte) { return byte >= first && byte <= last; });
}

std::string PinRule::Notice(NoticeLines lines) const {
    const bool broken = lines == NoticeLines::Two || (lines == NoticeLines::TwoForLetters && isLetter);
    return Translate(std::string(demandStart) + (broken ? "\n" : "") + demandEnd);
}

std::optional<PinRule> FirstBrokenRule(tul::ByteView pin) {
    for (const PinRule& rule : kRules) {
        if (!rule.Check(pin)) return rule;
    }
    return std::nullopt;
}

}  // namespace manager
