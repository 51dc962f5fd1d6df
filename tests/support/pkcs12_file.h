#pragma once

#include <utility>
#include <vector>

#include "tests/support/sandbox.h"

#include "lib/core/blob.h"

namespace test {

/// Has OpenSSL pack a PKCS#8 key and its certificate into a file in the folder, and returns its path. The options are
/// those of `openssl pkcs12`, and must set the password.
std::string WritePkcs12File(const TempFolder& folder, const tul::Blob& key, const tul::Blob& certificate,
                            const std::string& options = "-passout pass:");

/// The same for several pairs of a PKCS#8 key and its certificate, which OpenSSL's program cannot pack into one file:
/// each key with TripleDES under the password, each certificate beside it with the same localKeyID, and a SHA-1 MAC.
std::string WritePkcs12FileOfPairs(const TempFolder& folder, const std::vector<std::pair<tul::Blob, tul::Blob>>& pairs,
                                   const std::string& password);

}  // namespace test
