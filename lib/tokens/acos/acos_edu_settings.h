#pragma once

#include "lib/core/blob.h"

// The values that cards of the EDU.CARD layout expect. Each is a setting in hexadecimal, whose default is the value
// of the cards in use; they are secrets, and reach no log.

namespace tul {

/// The 8 bytes that open the certificate store for writing (PIN 87): the setting ACOS_EDU_ACCESS_CODE.
Blob AcosEduAccessCode();
/// The 8 bytes that the private-key PINs hold on a fresh card: ACOS_EDU_TRANSPORT_VALUE.
Blob AcosEduTransportValue();
/// The 4 bytes that a fresh card's private-key PINs are set to: ACOS_EDU_INITIAL_PIN.
Blob AcosEduInitialPin();

}  // namespace tul
