#pragma once

#include "sim/cardos/cardos.h"
#include "sim/core/native_card.h"

namespace sim::cardos {

/// A CardOS chip behind its contacts: T=1, extended lengths on V4, and the historical bytes C8 and the version until
/// PUT DATA ATR changes them. It also takes the six-byte READ RECORD of the EC package, whose Le is 00 00 without the
/// extended-length marker.
class CardOsCard : public NativeCard {
public:
    explicit CardOsCard(const Chip& chip);

    CardOs& Os() { return static_cast<CardOs&>(App()); }

protected:
    Command Parse(ByteView apdu) const override;
};

/// As the chip leaves the factory: in MANUFACTURING, without a file.
std::unique_ptr<CardOsCard> MakeBlankCard(const Chip& chip);

}  // namespace sim::cardos
