#include "sim/abacos/abacos_card.h"

#include "sim/core/security_attributes.h"

namespace sim::abacos {
namespace {

constexpr size_t kSerialNumberSize = 8;
/// User authentication in security environment 1.
constexpr uint8_t kCardPinCondition = 0x11;
/// VERIFY always, CHANGE REFERENCE DATA with the old value always and with the new one after the card PIN.
constexpr std::string_view kCardPinRules = "86022000 9000 86022400 9000 86022401 9e0111";

}  // namespace

AbacosCard::AbacosCard()
    : NativeCard({.historicalBytes = Hex(kHistoricalBytes), .protocol = Protocol::T1, .extendedLength = true},
                 std::make_unique<Abacos>(
                     Chip{.productionData = Hex(kProductionData), .serialNumber = RandomBytes(kSerialNumberSize)})) {
    Node& root = Os().NodeOf(Os().Files().Root());
    const uint8_t mode = access_mode::CreateDf | access_mode::CreateEf | access_mode::DeleteChild;
    root.access = {mode, kCardPinCondition, kCardPinCondition, kCardPinCondition};
    root.environments[1] = Hex("00000000 00 ff 08 00000000 00 00");
    root.pins[kCardPin] = {.minLength = 4,
                           .maxLength = 12,
                           .value = Ascii(kDeliveryCardPin),
                           .rules = Hex(kCardPinRules),
                           .format2 = true};
}

std::unique_ptr<AbacosCard> MakeBlankCard() {
    return std::make_unique<AbacosCard>();
}

}  // namespace sim::abacos
