#pragma once

#include "lib/cards/pin/scard_pin.h"

namespace tul {

/// A PIN of the CNS profiles on CardOS V4. The card keeps each PIN in a field of its greatest length, filled with FF;
/// the limits are the profile's.
class V4CNSPIN : public SCardPIN {
public:
    V4CNSPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, SizeRange limits, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
};

}  // namespace tul
