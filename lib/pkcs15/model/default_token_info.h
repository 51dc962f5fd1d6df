#pragma once

#include "lib/pkcs15/model/token_info.h"

namespace tul {

/// The TokenInfo that our personalisations start from: version 0, no serial number, login required, PRN generation,
/// and eight RSA algorithms (signing and deciphering keys of either kind, and SHA-1 with RSA). The installer sets the
/// serial number and the label.
PKCS15TokenInfo PKCS15DefaultTokenInfo();

}  // namespace tul
