#include "pkcs11/objects/template.h"

#include <cstring>

namespace PKCS11 {
namespace {

constexpr CK_ULONG kLargestKeySize = 16384;

}  // namespace

std::optional<size_t> TemplateIndexOf(CK_ATTRIBUTE_TYPE type, Template attributes) {
    for (size_t index = 0; index < attributes.size(); ++index) {
        if (attributes[index].type == type) return index;
    }
    return std::nullopt;
}

const CK_ATTRIBUTE* TemplateFind(CK_ATTRIBUTE_TYPE type, Template attributes) {
    const auto index = TemplateIndexOf(type, attributes);
    return index ? &attributes[*index] : nullptr;
}

ByteView AttributeBytes(const CK_ATTRIBUTE& attribute) {
    if (attribute.ulValueLen == 0) return {};
    // The second is an entry that comes straight from a failed C_GetAttributeValue.
    if (!attribute.pValue || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    return {static_cast<const uint8_t*>(attribute.pValue), attribute.ulValueLen};
}

std::optional<Blob> TemplateGetBlob(CK_ATTRIBUTE_TYPE type, Template attributes) {
    const CK_ATTRIBUTE* entry = TemplateFind(type, attributes);
    if (!entry) return std::nullopt;
    return Blob(AttributeBytes(*entry));
}

std::optional<CK_ULONG> TemplateGetUlong(CK_ATTRIBUTE_TYPE type, Template attributes) {
    const CK_ATTRIBUTE* entry = TemplateFind(type, attributes);
    if (!entry) return std::nullopt;
    CK_ULONG value = 0;
    if (entry->ulValueLen != sizeof value) throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    std::memcpy(&value, AttributeBytes(*entry).data(), sizeof value);
    return value;
}

int32_t CheckedKeySize(CK_ULONG size) {
    if (size > kLargestKeySize) throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    return static_cast<int32_t>(size);
}

std::optional<int32_t> TemplateGetSize(CK_ATTRIBUTE_TYPE type, Template attributes) {
    const auto size = TemplateGetUlong(type, attributes);
    if (!size) return std::nullopt;
    return CheckedKeySize(*size);
}

bool TemplateIsTrue(CK_ATTRIBUTE_TYPE type, Template attributes) {
    const CK_ATTRIBUTE* entry = TemplateFind(type, attributes);
    if (!entry) return false;
    if (entry->ulValueLen == 0) throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    return AttributeBytes(*entry).front() != CK_FALSE;
}

}  // namespace PKCS11
