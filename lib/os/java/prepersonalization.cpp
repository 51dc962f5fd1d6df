// JavaCardOS: bringing up the card manager of a JCOP card that is still locked with its transport key.

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/java_card_os.h"

namespace tul {
namespace {

using iso7816::kSelectByName;
constexpr auto kBoot = "00F00000";
constexpr auto kWriteMemory = "C0D6";
constexpr auto kProtect = "00100000";
constexpr auto kFuse = "00000000";

constexpr auto kIdentificationApplet = "A000000167413000FF";
constexpr size_t kIdentificationSize = 19;
constexpr size_t kStateOffset = 14;

constexpr uint16_t kJcop21KeyAddresses[] = {0x0305, 0x0321, 0x033D};

}  // namespace

bool JavaCardOS::SelectCardManagerApplet() {
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    if (SelectAID()) return true;

    card.SendAPDU(kSelectByName, kIdentificationApplet);
    const Blob identification = card.GetResponse();
    return identification.size() >= kIdentificationSize && identification[kStateOffset] == 0x01;
}

void JavaCardOS::prePersonalize(const Blob& transportKey, bool fuse) {
    constexpr auto kWhere = "JavaCardOS::prePersonalize";
    constexpr auto kWrongTransportKey = "Wrong transport key";
    const Guard guard(*this);
    if (SelectCardManagerApplet()) return;
    const Blob managerKey = GetDefaultCardManagerKey();

    ISCardAccess& card = GetCardAccess();
    if (transportKey.size() > apdu::kMaxData) throw SmartcardException(kWrongTransportKey, kWhere);
    Require(card.SendAPDU(hex2blob(kSelectByName), transportKey), kWrongTransportKey, kWhere);
    const StatusWord booted = card.SendAPDU(kBoot);
    Require(booted, "Error BOOT", kWhere);
    if (cardType_ != java_type::Jcop21) throw SmartcardException("Unknown EEPROM addresses", kWhere, booted);

    for (size_t i = 0; i < std::size(kJcop21KeyAddresses); ++i) {
        Require(card.SendAPDU(hex2blob(kWriteMemory) + short2blob(kJcop21KeyAddresses[i]), managerKey),
                "Error WRITE KEY " + std::to_string(i + 1), kWhere);
    }
    Require(card.SendAPDU(kProtect), "Error PROTECT", kWhere);
    if (fuse) Require(card.SendAPDU(kFuse), "Error FUSE", kWhere);
}

}  // namespace tul
