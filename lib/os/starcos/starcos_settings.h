#pragma once

#include "lib/core/blob.h"

// The values that StarCOS cards start with after our installers, and the form in which a STARCOS 3.0 card stores them.
// They are settings, so that an issuer can use its own; the defaults are those of the cards as we know them. They are
// never logged.
namespace tul::starcos {

/// The value that a StarCOS SPK 2.x card asks for before it makes a master file: STARCOS20_MF_CREATION_VALUE.
Blob MasterFileCreationValue();

/// The stored form of the initial card PIN (8 bytes): STARCOS30_INITIAL_CARD_PIN_RECORD.
Blob InitialCardPinRecord();
/// The stored form of the initial user and SO PIN, which is also the resetting code: STARCOS30_INITIAL_PIN_RECORD.
Blob InitialPinRecord();
/// The initial card PIN, filled with 00 to 8 bytes: STARCOS30_INITIAL_CARD_PIN.
Blob InitialCardPin();
/// The initial user and SO PIN. It stays on the card as the resetting code that unblocks the user PIN:
/// STARCOS30_RESETTING_CODE.
Blob ResettingCode();

}  // namespace tul::starcos
