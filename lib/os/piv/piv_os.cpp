/*
 * Recognises a card with a PIV application and gives the token its name, type, key sizes and a way
 * to select applications. The constructor derives name and type from the ATR, and later calls
 * answer from those stored values. Recognition selects the PIV application first and then asks
 * about its PIN, since the question goes to whatever application is selected. Key operations throw
 * without sending a command.
 */
#include "lib/os/piv/piv_os.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/readers/slot.h"
#include "lib/cards/recognition/atr.h"
#include "lib/cards/status_words.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/free_memory.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/card_types.h"
#include "lib/os/piv/piv_algorithms.h"
#include "lib/os/piv/piv_pins.h"

namespace tul {
namespace {

using iso7816::kSelectByName;
constexpr auto kNotImplemented = "Not implemented";

}  // namespace

bool PivApplicationLacksPin(ISCardAccess& card) {
    // Only the status for an unknown reference gives true. A count of tries such as 63C3, or a
    // blocked PIN, shows that a PIN exists and gives false.
    return card.SendAPDU(hex2blob(iso7816::Verify(piv::reference::Pin))) == sw::ReferenceNotFound;
}

PivOS::PivOS(std::unique_ptr<ISCardAccess> access) : SCardOS(std::move(access)) {
    const Blob atr = GetCardAccess().GetSlot().GetATR();
    name_ = GetCardNameByATR(atr);
    // An ATR that the table does not name still gets a name that can be shown.
    if (name_.empty()) name_ = "PIV profile";
    cardType_ = LookupCardType(GetHistoricalBytes(atr));
}

int32_t PivOS::LookupCardType(const Blob& historicalBytes) {
    return LookupJavaCardType(historicalBytes);
}

SizeRange PivOS::GetRSAKeySizeRange() {
    // The GoldKey takes only the smallest.
    return {piv::kSmallestRsaKey, name_ == "GoldKey" ? piv::kSmallestRsaKey : piv::kLargestRsaKey};
}

void PivOS::SelectApp(const Blob& aid) {
    const StatusWord status = piv::SelectApplication(GetCardAccess(), aid, "PivOS::SelectApp");
    // The answer to the SELECT is fetched and dropped, so that it is not left waiting when the
    // next command goes out.
    if (sw::HasMoreData(status)) Transmit(status);
}

Blob PivOS::Transmit(StatusWord status) {
    return CollectResponse(GetCardAccess(), status, "PivOS::Transmit").data;
}

TokenProfileType PivOS::GetTokenProfileType() {
    try {
        SelectApp(hex2blob(applet::Piv.instance));
        return PivApplicationLacksPin(GetCardAccess()) ? TokenProfileType::Unknown : TokenProfileType::PIV;
    } catch (const SmartcardException&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return TokenProfileType::Unknown;
    }
}

int32_t PivOS::GetFreeMemory() {
    return GetAppletFreeMemory(GetCardAccess());
}

Blob PivOS::ComputeDigitalSignature(IEMSAAlg& /*encoder*/) {
    // The encoder is not read; the other overload throws for both.
    return ComputeDigitalSignature(Blob());
}

Blob PivOS::ComputeDigitalSignature(const Blob& /*hash*/) {
    throw SmartcardException(kNotImplemented, "PivOS::ComputeDigitalSignature");
}

Blob PivOS::Decipher(const Blob& /*cryptogram*/) {
    throw SmartcardException(kNotImplemented, "PivOS::Decipher");
}

Blob PivOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException(kNotImplemented, "PivOS::AgreeKey");
}

std::unique_ptr<ISCardOS> CreatePivOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<PivOS>(std::move(access));
}

StatusWord piv::SendSelect(ISCardAccess& card, const Blob& aid) {
    return card.SendAPDU(hex2blob(kSelectByName), aid);
}

StatusWord piv::SelectApplication(ISCardAccess& card, const Blob& aid, std::string_view where) {
    const StatusWord status = SendSelect(card, aid);
    // 61xx skips the check because it announces an answer and is no refusal; every other status
    // goes through Require.
    if (!sw::HasMoreData(status)) Require(status, "Error select application", where);
    return status;
}

}  // namespace tul
