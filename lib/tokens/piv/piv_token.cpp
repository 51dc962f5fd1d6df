#include "lib/tokens/piv/piv_token.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/os/java/aids.h"
#include "lib/os/piv/piv_os.h"
#include "lib/tokens/piv/piv_pin.h"

namespace tul {
namespace {

/// P2 is the PIN's reference.
constexpr auto kForgetPin = "0020ff";
constexpr auto kCardManager = "A0000001510000";
/// For cards that do not take the usual instruction under T=0.
constexpr auto kOtherGetResponse = "00d00000";

StatusWord Select(ISCardOS& os, std::string_view aid) {
    return piv::SendSelect(os.GetCardAccess(), hex2blob(aid));
}

/// Whether the production data are those of the product in the settings, whichever its chip and batch.
bool IsConfiguredProduct(const Blob& answer) {
    constexpr size_t kSize = 35;
    constexpr std::pair<size_t, size_t> kComparedRanges[] = {{0, 3}, {7, 7}, {19, 16}};

    Blob expected = hex2blob("9F7F20");
    try {
        expected += hex2blob(ReadRegistryString("PIV_CPLC").value_or(""));
    } catch (const BadException&) {
        // A setting that is no hexadecimal names no product.
        return false;
    }
    if (expected.size() != kSize || answer.size() != kSize) return false;
    for (const auto& [offset, size] : kComparedRanges) {
        if (answer.slice(offset, size) != expected.slice(offset, size)) return false;
    }
    return true;
}

}  // namespace

PIVToken::PIVToken(ISCardOS& cardOS) : SCardToken(cardOS) {
    SelectApp();
    for (const piv::DataObject& row : piv::kDataObjects) {
        if (!row.optional) dataObjects_.push_back(row.object);
    }
    pins_.push_back(tulnew<PIVPin>(*this, PinKind::User));
    pins_.push_back(tulnew<PIVPin>(*this, PinKind::SO));

    const auto* os = dynamic_cast<const PivOS*>(&cardOS);
    if (!os || !os->GetStateFlag()) PIVToken::LoadKeys();
}

std::string PIVToken::GetProfileName() {
    const Lock lock(lock_);
    return GetCardOS().GetName() + " PIV profile";
}

void PIVToken::SelectApp() {
    const StatusWord status =
        piv::SelectApplication(GetCardOS().GetCardAccess(), hex2blob(applet::Piv.instance), "PIVToken::SelectApp");
    if (sw::HasMoreData(status)) Collect(status);
}

void PIVToken::ResetSecurityState() {
    const Guard guard(*this);
    // Our applet forgets the PIN when it is selected. The standard has a command for that, which older cards refuse.
    SelectApp();
    GetCardAccess().SendAPDU(hex2blob(kForgetPin) + Blob{piv::reference::Pin});
}

CollectedResponse PIVToken::Collect(StatusWord status) {
    return CollectResponse(GetCardAccess(), status, "PIVToken::GetResponseData", kOtherGetResponse);
}

Blob PIVToken::GetResponseData(StatusWord status) {
    return Collect(status).data;
}

bool DetectPIVToken(ISCardOS& os) {
    return sw::IsSuccessOrMoreData(Select(os, applet::Piv.instance)) && !PivApplicationLacksPin(os.GetCardAccess());
}

bool DetectPIVTokenByCPLC(ISCardOS& os) {
    const StatusWord status = Select(os, kCardManager);
    auto* pivOS = dynamic_cast<PivOS*>(&os);
    return sw::IsSuccessOrMoreData(status) && pivOS && IsConfiguredProduct(pivOS->Transmit(status)) &&
           DetectPIVToken(os);
}

std::unique_ptr<SCardToken> CreatePIVToken(ISCardOS& os) {
    return tulnew<PIVToken>(os);
}

}  // namespace tul
