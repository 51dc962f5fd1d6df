#include "lib/cards/pin/pin_status.h"

#include "lib/core/exceptions.h"

namespace tul {
namespace {

bool IsLocked(StatusWord status, const PinStatusRules& rules) {
    return status == sw::PinBlocked || (status == sw::ReferenceDataUnusable && rules.unusableMeansLocked);
}

bool IsNotLocked(StatusWord status, const PinStatusRules& rules) {
    return status == sw::ConditionsNotSatisfied && rules.mayNotBeLocked;
}

}  // namespace

bool IsPinVerdict(StatusWord status, const PinStatusRules& rules) {
    return sw::IsSuccess(status) || IsLocked(status, rules) || IsNotLocked(status, rules) ||
           status == sw::ReferenceNotFound || sw::IsWrongPin(status);
}

void RequirePinAccepted(StatusWord status, const PinStatusRules& rules, std::string_view where) {
    if (IsLocked(status, rules)) throw PinLockedException("PIN locked", where, status);
    if (IsNotLocked(status, rules)) throw SmartcardException("User PIN is not locked", where, status);
    if (status == sw::ReferenceNotFound) throw SmartcardException("pin number not found", where, status);
    if (sw::IsWrongPin(status)) throw InvalidPinException("wrong PIN entered", where, status);
    Require(status, rules.failure, where);
}

}  // namespace tul
