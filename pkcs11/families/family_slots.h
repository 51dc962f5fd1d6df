#pragma once

#include <span>

#include "pkcs11/objects/slot.h"

namespace PKCS11 {

/// Makes a slot that is no reader, such as that of a TPM. Null, or an exception, if the machine has none.
using SlotFactory = std::unique_ptr<Slot> (*)(SlotOwner& owner);

/// C_Initialize adds these slots after those of the readers.
std::span<const SlotFactory> FamilySlotFactories();

}  // namespace PKCS11
