#pragma once

#include "lib/os/plusid/plusid60_os.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// What the plusID families make of the device: its login by finger and its versions. The device takes several
/// commands for each thing that it tells, and a finger counts only for the login that follows it: callers hold the
/// library token's `SCardToken::Guard` around all that they ask of the device, so that no other program's commands
/// come between.
namespace plusid {

/// The token's card OS as a plusID device; else CKR_GENERAL_ERROR with those texts.
tul::PlusID60OS& DeviceOf(tul::ISCardOS& os, const char* what, const char* where);

/// The PIN with which the user logs in after a matching finger: in two-factor mode the session PIN that the device
/// hands out, and `pin` unheard of; in three-factor mode `pin` itself, and the device's answer wiped. A finger that
/// does not match is CKR_PIN_INCORRECT, any other trouble of the device CKR_DEVICE_ERROR and any other failure
/// CKR_GENERAL_ERROR, with the library's text and the place `where`.
Blob PinAfterMatch(tul::PlusID60OS& device, const Blob& pin, const char* where);

/// Two-factor devices authenticate by finger alone.
CK_FLAGS TokenFlags(tul::PlusID60OS& device);

/// The numbers before and after the first '.' of a version text such as "1.2.7"; both the whole number when there
/// is no '.'. A part that does not begin with a decimal number counts as 0.
struct Version {
    uint8_t major = 0;
    uint8_t minor = 0;
};
Version ParseVersion(std::string_view text);

}  // namespace plusid

}  // namespace PKCS11
