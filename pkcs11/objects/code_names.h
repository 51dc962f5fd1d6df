#pragma once

#include <string>
#include <string_view>

#include "lib/core/cryptoki.h"

// PKCS#11 values as the call log writes them. Unless said otherwise, a value without a name gives an empty text.

namespace PKCS11 {

/// With the padding that the log's columns have. A type without a name is "CKM_VENDOR_DEFINED".
std::string MechanismNameOf(CK_MECHANISM_TYPE type);
std::string ReturnValueNameOf(CK_RV value);
std::string SessionStateNameOf(CK_STATE state);
std::string KeyTypeNameOf(CK_KEY_TYPE type);
std::string AttributeNameOf(CK_ATTRIBUTE_TYPE type);
std::string ObjectClassNameOf(CK_OBJECT_CLASS objectClass);
std::string CertificateTypeNameOf(CK_CERTIFICATE_TYPE type);
std::string BoolNameOf(CK_BBOOL value);

// The name of each flag that is set, between the prefix and the suffix.
std::string MechanismFlagsText(CK_FLAGS flags, std::string_view prefix, std::string_view suffix);
std::string SlotFlagsText(CK_FLAGS flags, std::string_view prefix, std::string_view suffix);
std::string TokenFlagsText(CK_FLAGS flags, std::string_view prefix, std::string_view suffix);
std::string SessionFlagsText(CK_FLAGS flags, std::string_view prefix, std::string_view suffix);

/// Only values that are known to be public are shown; any other is a line of dashes. The text can have 8194
/// characters.
std::string AttributeValueText(const CK_ATTRIBUTE& attribute);

}  // namespace PKCS11
