#pragma once

#include <optional>
#include <span>

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// A caller's attributes. Of several entries with one type, only the first counts.
using Template = std::span<const CK_ATTRIBUTE>;

/// Null if no entry has the type.
const CK_ATTRIBUTE* TemplateFind(CK_ATTRIBUTE_TYPE type, Template attributes);
std::optional<size_t> TemplateIndexOf(CK_ATTRIBUTE_TYPE type, Template attributes);

// An entry that has a length but no value, or a length that its type can't have, is CKR_ATTRIBUTE_VALUE_INVALID.

ByteView AttributeBytes(const CK_ATTRIBUTE& attribute);
std::optional<Blob> TemplateGetBlob(CK_ATTRIBUTE_TYPE type, Template attributes);
std::optional<CK_ULONG> TemplateGetUlong(CK_ATTRIBUTE_TYPE type, Template attributes);
/// A number of bits or bytes. One that no key can have is refused like a wrong length.
std::optional<int32_t> TemplateGetSize(CK_ATTRIBUTE_TYPE type, Template attributes);
int32_t CheckedKeySize(CK_ULONG size);
/// Whether the entry is there and its first byte is not 0.
bool TemplateIsTrue(CK_ATTRIBUTE_TYPE type, Template attributes);

/// The value of an entry that has to be there: else CKR_TEMPLATE_INCOMPLETE.
template <class Value>
Value Required(std::optional<Value> value) {
    if (!value) throw PKCS11Exception(CKR_TEMPLATE_INCOMPLETE);
    return std::move(*value);
}

}  // namespace PKCS11
