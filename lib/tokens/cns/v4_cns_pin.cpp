#include "lib/tokens/cns/v4_cns_pin.h"

#include "lib/core/allocation.h"

namespace tul {
namespace {

PinScheme CnsScheme(SizeRange limits) {
    PinScheme scheme{.limits = limits,
                     .emptyPinWhere = "V4CNSPIN::CheckPinLength",
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0xFF},
                     .wrongLengthWhere = "V4CNSPIN::VerifyPin"};
    return scheme;
}

}  // namespace

V4CNSPIN::V4CNSPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, SizeRange limits, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path), CnsScheme(limits)) {}

std::unique_ptr<ITokenPIN> V4CNSPIN::Clone() const {
    return tulnew<V4CNSPIN>(*this);
}

}  // namespace tul
