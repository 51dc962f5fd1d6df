#include "manager/dialogs/pin_entry.h"

#include "manager/dialogs/data_entry.h"
#include "manager/libext/bio_pin_generator.h"
#include "manager/libext/catalogue.h"

namespace manager {
namespace {

using tul::Blob;

constexpr char kNotNumeric[] = "Invalid data, please insert only numeric data or change to ASCII.";
constexpr char kUsePinPad[] = "After clicking OK, please enter your pin using the PIN-Pad of the smart card reader";
constexpr char kNotConfirmed[] = "The PIN and its verification are not the same.";

bool HasOnly(std::string_view characters, const Blob& text) {
    return tul::AsText(text).find_first_not_of(characters) == std::string_view::npos;
}

bool IsNumeric(const Blob& text) {
    return HasOnly("0123456789", text);
}

/// As blob2hex writes it.
bool IsPlainHex(const Blob& text) {
    return text.size() % 2 == 0 && HasOnly("0123456789abcdef", text);
}

std::optional<Blob> PinOf(PinEntryMode mode, const Blob& text) {
    return mode == PinEntryMode::Hexadecimal ? ParseHex(text) : text;
}

bool IsBiometric(const PinRequest& request) {
    return request.mode == PinEntryMode::Biometric && request.generator;
}

/// Empty if there is nothing to object to.
std::string ObjectionTo(const PinChangeRequest& request, const PinChangeTexts& texts, const Blob& newPin) {
    if (request.mode == PinEntryMode::Numeric) {
        if (!IsNumeric(texts.oldPin) || !IsNumeric(texts.newPin)) return Translate(kNotNumeric);
    } else if (request.mode != PinEntryMode::Hexadecimal && request.usePinRules) {
        if (const auto rule = FirstBrokenRule(newPin)) return rule->Notice(NoticeLines::One);
    }

    const PinOwner owner = request.kind == PinChangeKind::SOPin ? PinOwner::SO : PinOwner::User;
    const auto [minimum, maximum] = request.limits;
    if (newPin.size() < minimum) return MinimumLengthText(owner, minimum);
    if (maximum != 0 && newPin.size() > maximum) return MaximumLengthText(owner, maximum);
    return texts.confirmation == texts.newPin ? "" : Translate(kNotConfirmed);
}

}  // namespace

PinCheck CheckPin(const PinRequest& request, const Blob& text) {
    if (request.mode == PinEntryMode::PinPad) return {.acceptable = true, .notice = Translate(kUsePinPad)};
    if (IsBiometric(request)) return {.acceptable = true};

    std::optional<Blob> pin = PinOf(request.mode, text);
    if (!pin) return {.notice = Translate(kInvalidHexData)};

    PinCheck check{.pin = std::move(*pin)};
    const size_t length = check.pin.size();
    const auto [minimum, maximum] = request.limits;
    check.acceptable = length >= minimum && length <= maximum;

    // The notices about the characters only warn: the PIN on the card may be older than the setting.
    if (length > maximum) {
        check.notice = MaximumLengthText(PinOwner::User, maximum);
    } else if (length > 0 && length < minimum) {
        check.notice = MinimumLengthText(PinOwner::User, minimum);
    } else if (request.mode == PinEntryMode::Numeric && !IsNumeric(text)) {
        check.notice = Translate(kNotNumeric);
    } else if (request.mode == PinEntryMode::Hexadecimal && !IsPlainHex(text)) {
        check.notice = Translate(kInvalidHexData);
    }
    return check;
}

std::optional<Blob> AcceptPin(const PinRequest& request, const Blob& text) {
    if (!IsBiometric(request)) return CheckPin(request, text).pin;
    if (!request.generator->GeneratePin()) return std::nullopt;
    return request.generator->GetPin();
}

PinChangeCheck CheckPinChange(const PinChangeRequest& request, const PinChangeTexts& texts) {
    if (request.mode == PinEntryMode::PinPad) {
        if (request.kind != PinChangeKind::Unlock) return {.acceptable = true};
        return {.pins = {.oldPin = texts.oldPin}, .acceptable = !texts.oldPin.empty()};
    }
    if (texts.oldPin.empty() || texts.newPin.empty()) return {};

    const std::optional<Blob> oldPin = PinOf(request.mode, texts.oldPin);
    const std::optional<Blob> newPin = PinOf(request.mode, texts.newPin);
    if (!oldPin || !newPin) return {.notice = Translate(kInvalidHexData)};

    const std::string objection = ObjectionTo(request, texts, *newPin);
    const bool acceptable = objection.empty() && !oldPin->empty() && !newPin->empty();
    return {{*oldPin, *newPin}, acceptable, objection};
}

}  // namespace manager
