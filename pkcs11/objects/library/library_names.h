#pragma once

#include <string_view>

#include "lib/core/cryptoki.h"

namespace PKCS11 {

// Both give an empty text for a type that they do not know.

/// The library's name for the key type, cipher or hash of a mechanism.
std::string_view AlgorithmNameOf(CK_MECHANISM_TYPE type);
/// Of the results only "PKCS5" and "NOPAD" are paddings of the library. The others describe mechanisms that have none.
std::string_view PaddingNameOf(CK_MECHANISM_TYPE type);

}  // namespace PKCS11
