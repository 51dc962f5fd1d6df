#include "lib/cards/pin/pin_status.h"

#include "lib/core/exceptions.h"

namespace tul {

void RequirePinAccepted(StatusWord status, const PinStatusRules& rules, std::string_view where) {
    if (status == sw::PinBlocked || (status == sw::ReferenceDataUnusable && rules.unusableMeansLocked)) {
        throw PinLockedException("PIN locked", where, status);
    }
    if (status == sw::ConditionsNotSatisfied && rules.mayNotBeLocked) {
        throw SmartcardException("User PIN is not locked", where, status);
    }
    if (status == sw::ReferenceNotFound) throw SmartcardException("pin number not found", where, status);
    if (sw::IsWrongPin(status)) throw InvalidPinException("wrong PIN entered", where, status);
    Require(status, rules.failure, where);
}

}  // namespace tul
