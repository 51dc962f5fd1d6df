#include "lib/pkcs15/object_values.h"

#include "lib/core/exceptions.h"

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

Blob CutToRecordedLength(const PKCS15Token& token, const PKCS15ValueObject& object, Blob value) {
    const size_t size = token.GetValueSize(object);
    if (token.TrimValueToLength() && size != 0 && size < value.size()) value.resize(size);
    return value;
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
