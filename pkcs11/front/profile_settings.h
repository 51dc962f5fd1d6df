#pragma once

#include <string>
#include <string_view>

#include "lib/core/cryptoki.h"
#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// The name that the vendor functions use; "UNKNOWN" for a kind without one.
std::string_view ProfileKindName(tul::TokenProfileType kind);
/// Unknown for any text that is not exactly such a name.
tul::TokenProfileType ProfileKindByName(std::string_view name);

/// What C_InitToken installs: the setting PROFILE, which has names of its own.
tul::TokenProfileType ConfiguredProfile();

/// The request of C_InitToken. Its one PIN serves as SO PIN and as card PIN, and the rest comes from the settings.
ProfileRequest ConfiguredRequest(const tul::Blob& pin, const std::string& label);

/// The 32 bytes of a label with their padding, or those before a zero.
std::string LabelText(const CK_UTF8CHAR* label);

}  // namespace PKCS11
