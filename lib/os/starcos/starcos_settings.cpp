#include "lib/os/starcos/starcos_settings.h"

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/starcos/starcos_aids.h"

namespace tul::starcos {
namespace {

constexpr size_t kPinSize = kPinFieldSize;

/// The setting's bytes, filled with 00 to 8 bytes unless it must have all 8; a value that is not hexadecimal or too
/// long is refused by name.
Blob EightBytes(const std::string& setting, std::string_view defaultValue, bool whole = false) {
    const std::string text = ReadRegistryString(setting).value_or(std::string(defaultValue));
    if (text.empty() || text.size() > 2 * kPinSize || text.size() % 2 != 0 || (whole && text.size() != 2 * kPinSize) ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw SmartcardException("wrong value in the setting " + setting, "StarCOS30");
    }
    Blob value = hex2blob(text);
    value.resize(kPinSize, 0x00);
    return value;
}

}  // namespace

Blob MasterFileCreationValue() {
    return EightBytes("STARCOS20_MF_CREATION_VALUE", "2594071836492713", true);
}

Blob InitialCardPinRecord() {
    return EightBytes("STARCOS30_INITIAL_CARD_PIN_RECORD", "7e4a0c51f9d2368b");
}

Blob InitialPinRecord() {
    return EightBytes("STARCOS30_INITIAL_PIN_RECORD", "b3197d40e2a6c85e");
}

Blob InitialCardPin() {
    return EightBytes("STARCOS30_INITIAL_CARD_PIN", "353830343936");
}

Blob ResettingCode() {
    return EightBytes("STARCOS30_RESETTING_CODE", "3735323936303438");
}

}  // namespace tul::starcos
