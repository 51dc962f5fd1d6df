#include "pkcs11/families/family_slots.h"

namespace PKCS11 {
namespace {

constexpr std::initializer_list<SlotFactory> kSlotFactories = {};

}  // namespace

std::span<const SlotFactory> FamilySlotFactories() {
    return kSlotFactories;
}

}  // namespace PKCS11
