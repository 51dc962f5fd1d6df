#include "lib/os/java/profile_parameters.h"

#include "lib/cards/configuration.h"

namespace tul {

std::optional<uint32_t> ConfiguredMemorySize() {
    return ReadRegistryDword("MEMORY_SIZE_BYTE");
}

Blob ManagerCardPin() {
    return Blob(ReadRegistryString("JAVA_CARD_PIN").value_or("3160852749"));
}

}  // namespace tul
