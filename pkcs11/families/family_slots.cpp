/*
 * Keeps the slot factories, here the TPM's alone, in a constant table and returns a view of it.
 */
#include "pkcs11/families/family_slots.h"

#include "pkcs11/families/tpm/tpm_slot.h"

namespace PKCS11 {
namespace {

constexpr std::initializer_list<SlotFactory> kSlotFactories = {&MakeTpmSlot};

}  // namespace

std::span<const SlotFactory> FamilySlotFactories() {
    return kSlotFactories;
}

}  // namespace PKCS11
