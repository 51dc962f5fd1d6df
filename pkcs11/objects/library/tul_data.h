#pragma once

#include "pkcs11/objects/model/data.h"

namespace PKCS11 {

/// The data object of a TulToken. The library has nothing to add to it.
class TulData : public Data {};

}  // namespace PKCS11
