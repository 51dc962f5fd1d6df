#include "lib/os/free_memory.h"

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

int32_t GetAppletFreeMemory(ISCardAccess& card) {
    constexpr auto kGetFreeMemory = "80A7000000";
    constexpr auto kWhere = "GetAppletFreeMemory";
    // An applet that refuses the command, or answers it short, does not tell; a card that fails it, or a reader that
    // loses it, says nothing of the card's memory.
    return ReadOr(
        [&]() -> int32_t {
            if (!CarriedOut(card.SendAPDU(kGetFreeMemory), "get free memory failed", kWhere)) return -1;
            return blob2short(card.GetResponse().slice(0, sizeof(uint16_t)));
        },
        [] { return -1; });
}

}  // namespace tul
