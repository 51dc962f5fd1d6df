#pragma once

#include <vector>

#include "lib/core/blob.h"

// The certificates of a PKCS#7 SignedData (.p7b), as DER. Anything else throws Exception "bad PKCS#7 code".

namespace tul {

/// The first certificate. If it is damaged, its error is thrown.
Blob ImportPKCS7(const Blob& bundle);

/// All certificates in their order, without the damaged ones.
std::vector<Blob> ImportPKCS7Files(const Blob& bundle);

}  // namespace tul
