#pragma once

/// The library's own form of an exported public-key key:
///
///     SEQUENCE { IA5String keyType, SEQUENCE { components..., numbers... } }
///
/// where a component is its registry name as an IA5String and then its settings as an OCTET STRING.

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"
#include "lib/math/integer.h"

namespace tul::pk {

BERCoder NumberElement(const Integer& number);
/// The value of an INTEGER, whose tag is not examined.
Integer NumberOf(const BERCoder& element);

/// A component's registry name as a parameter value. If it has none, throws KeyException with those texts.
Blob RequireName(std::string_view name, std::string_view what, std::string_view where);

/// Appends the name that the key gives for the parameter, and the settings.
void AppendComponent(BERCoder& body, const IKey& key, KeyParam nameId, const Blob& settings);

/// The DER of the whole form.
Blob EncodeKey(const IKey& key, BERCoder body);

/// Tells a PKCS#8 PrivateKeyInfo from this form.
bool BeginsLikePKCS8(const BERCoder& key);

}  // namespace tul::pk
