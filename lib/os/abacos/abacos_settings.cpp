#include "lib/os/abacos/abacos_settings.h"

#include "lib/cards/configuration.h"
#include "lib/core/exceptions.h"

namespace tul::abacos {

std::string DeliveryCardPin() {
    constexpr auto kSetting = "ABACOS_DELIVERY_CARD_PIN";
    std::string pin = ReadRegistryString(kSetting).value_or("694027");
    if (pin.empty() || pin.find_first_not_of("0123456789") != std::string::npos) {
        throw SmartcardException(std::string("wrong value in the setting ") + kSetting, "ABACOS");
    }
    return pin;
}

}  // namespace tul::abacos
