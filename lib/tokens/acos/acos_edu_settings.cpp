#include "lib/tokens/acos/acos_edu_settings.h"

#include <optional>

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

/// The setting's bytes. A value of another length than the card takes is refused, without showing it.
Blob HexSetting(std::string_view name, std::string_view standard, size_t size) {
    const std::string text = ReadRegistryString(name).value_or(std::string(standard));
    std::optional<Blob> value;
    try {
        value = hex2blob(text);
    } catch (const Exception&) {
        // A setting that is no hexadecimal is refused below, as one of the wrong length is.
    }
    if (!value || value->size() != size) {
        throw SmartcardException("bad setting " + std::string(name), "ACOSeduProfile::Settings");
    }
    return *value;
}

}  // namespace

Blob AcosEduAccessCode() {
    return HexSetting("ACOS_EDU_ACCESS_CODE", "E8D25B7F0396AC41", 8);
}

Blob AcosEduTransportValue() {
    return HexSetting("ACOS_EDU_TRANSPORT_VALUE", "2594071836492713", 8);
}

Blob AcosEduInitialPin() {
    return HexSetting("ACOS_EDU_INITIAL_PIN", "35383036", 4);
}

}  // namespace tul
