#include "lib/pkcs15/object_values.h"

#include "lib/cards/encoding/tlv.h"
#include "lib/core/exceptions.h"
#include "lib/core/multi_tag.h"

namespace tul::pkcs15 {
namespace {

/// Layouts whose values have no files of their own refuse the operations that take a path.
template <class ByPath, class ByObject>
void ByPathOrObject(ByPath byPath, ByObject byObject) {
    try {
        byPath();
    } catch (const SmartcardException& error) {
        if (error.what() != std::string_view("not supported function")) throw;
        byObject();
    }
}

}  // namespace

Blob ReadValue(PKCS15Token& token, const PKCS15CertificateObject& object) {
    const Blob value = token.ReadEF(object.valuePath());
    return value.empty() ? token.ReadCertificateValue(object) : value;
}

Blob ReadValue(PKCS15Token& token, const PKCS15DataObject& object) {
    const Blob value = token.ReadEF(object.valuePath());
    return value.empty() ? token.ReadDataObjectValue(object) : value;
}

bool HoldsLeadingElement(ByteView content) {
    constexpr size_t kLongestFile = 0x8000;  // Beyond it an offset names another file.
    if (!content.empty() && (content.front() & tag::NumberBits) == tag::NumberBits) return true;
    const auto header = ReadTLVHeader(content, kLongestFile);
    if (!header || !header->length) return false;
    return *header->length == SIZE_MAX || content.size() - header->size >= *header->length;
}

void UpdateData(PKCS15Token& token, const PKCS15DataObject& object, const Blob& value, const AttributeList* attributes,
                bool writeValue) {
    ByPathOrObject([&] { token.UpdateData(Blob(object.valuePath()), value, attributes, writeValue); },
                   [&] { token.UpdateDataObject(object, value, attributes, writeValue); });
}

void DeleteData(PKCS15Token& token, const PKCS15DataObject& object) {
    ByPathOrObject([&] { token.DeleteData(object.valuePath()); }, [&] { token.DeleteDataObject(object); });
}

}  // namespace tul::pkcs15
