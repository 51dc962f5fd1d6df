#pragma once

#include "lib/cards/configuration.h"
#include "lib/core/blob.h"

// The PINs that a card gets where nobody is asked for one. Each is a setting.

namespace tul {

inline Blob DefaultUserPin() {
    return Blob(ReadRegistryString("DEFAULT_USER_PIN").value_or("47385926"));
}

inline Blob DefaultIASUserPin() {
    return Blob(ReadRegistryString("DEFAULT_IAS_USER_PIN").value_or("5739"));
}

inline Blob FinEIDInstallPin() {
    return Blob(ReadRegistryString("FINEID_INSTALL_PIN").value_or("694027"));
}

}  // namespace tul
