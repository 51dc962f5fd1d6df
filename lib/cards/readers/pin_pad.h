#pragma once

#include "lib/cards/card_access.h"

/// The secure PIN entry of PC/SC part 10, behind the PIN-pad operations of PCSCSlot.
namespace tul::pin_pad {

bool CanVerify(CardHandle card);
/// Has one PIN typed into the command.
void Verify(const Blob& command, CardHandle card);
/// Has the old PIN, the new one and the new one again typed into the command.
void Change(const Blob& command, CardHandle card);

}  // namespace tul::pin_pad
