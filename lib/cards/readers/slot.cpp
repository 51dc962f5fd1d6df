/*
 * Supplies the defaults for slots: historical bytes are cut from the ATR, and without an override
 * of CreateCardOS no profile is found.
 */
#include "lib/cards/readers/slot.h"

#include "lib/cards/os/card_os.h"
#include "lib/cards/recognition/atr.h"

namespace tul {

Blob ISlot::GetHistoricalBytes() {
    return tul::GetHistoricalBytes(GetATR());
}

std::unique_ptr<ISCardOS> ISlot::CreateCardOS() {
    return nullptr;
}

std::optional<TokenProfileType> ISlot::ReadTokenProfileType() {
    const std::unique_ptr<ISCardOS> os = CreateCardOS();
    if (!os) return std::nullopt;
    return os->GetTokenProfileType();
}

}  // namespace tul
