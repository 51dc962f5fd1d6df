#include "lib/os/free_memory.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

int32_t GetAppletFreeMemory(ISCardAccess& card) {
    constexpr auto kGetFreeMemory = "80A7000000";
    try {
        if (!sw::IsSuccess(card.SendAPDU(kGetFreeMemory))) return -1;
        return blob2short(card.GetResponse().slice(0, sizeof(uint16_t)));
    } catch (const Exception&) {
        // Free memory is shown, not relied on: -1 is unknown.
        return -1;
    }
}

}  // namespace tul
