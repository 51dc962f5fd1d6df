#include "lib/os/java/profile_parameters.h"

#include "lib/cards/configuration.h"

namespace tul {

Blob ManagerCardPin() {
    return Blob(ReadRegistryString("JAVA_CARD_PIN").value_or("3160852749"));
}

}  // namespace tul
