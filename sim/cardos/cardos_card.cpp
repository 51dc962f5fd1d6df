/*
 * Builds a contact card around a CardOS application and lets one unusual command form through
 * before ordinary parsing.
 */
#include "sim/cardos/cardos_card.h"

namespace sim::cardos {

CardOsCard::CardOsCard(const Chip& chip)
    : NativeCard({.historicalBytes = Bytes{0xC8, chip.version}, .protocol = Protocol::T1, .extendedLength = chip.v4},
                 std::make_unique<CardOs>(chip, [this](Bytes bytes) { SetHistoricalBytes(std::move(bytes)); })) {}

Command CardOsCard::Parse(ByteView apdu) const {
    constexpr size_t kHeaderAndTwoZeros = 6;
    // Only six bytes that end in 00 00 match: 00 B2 01 04 00 00 becomes a command without data and
    // with Le kShortLeMax.
    if (apdu.size() == kHeaderAndTwoZeros && apdu[4] == 0 && apdu[5] == 0) {
        return {.cla = apdu[0], .ins = apdu[1], .p1 = apdu[2], .p2 = apdu[3], .le = kShortLeMax};
    }
    return NativeCard::Parse(apdu);
}

std::unique_ptr<CardOsCard> MakeBlankCard(const Chip& chip) {
    return std::make_unique<CardOsCard>(chip);
}

}  // namespace sim::cardos
