#pragma once

#include "tests/support/sandbox.h"

#include "lib/core/blob.h"

namespace test {

/// Has OpenSSL pack a PKCS#8 key and its certificate into a file in the folder, and returns its path. The options are
/// those of `openssl pkcs12`, and must set the password.
std::string WritePkcs12File(const TempFolder& folder, const tul::Blob& key, const tul::Blob& certificate,
                            const std::string& options = "-passout pass:");

}  // namespace test
