#include "lib/pkcs15/model/fields.h"

namespace tul {

namespace pkcs15 {

Blob Optional(uint8_t tag, ByteView value) {
    return value.empty() ? Blob() : MakeTLV(tag, value);
}

bool IsAlternative(const BERCoder& element, uint8_t last) {
    const uint8_t found = TagOf(element);
    return found == tag::Sequence || (found >= tag::ContextConstructed(0) && found <= tag::ContextConstructed(last));
}

void ReadField(const BERCoder& element, std::initializer_list<Field> fields) {
    const auto fits = [&](const Field& field) { return field.tag == TagOf(element); };
    const bool byPosition = std::count_if(fields.begin(), fields.end(), fits) > 1;
    for (const Field& field : fields) {
        if (!fits(field) || (byPosition && !field.value.empty())) continue;
        field.value = element.getValue();
        return;
    }
}

void ReadFields(const BERCoder& parent, std::initializer_list<Field> fields) {
    for (const BERCoder& element : parent) ReadField(element, fields);
}

void Expect(bool condition, const char* error) {
    if (!condition) throw ASN1Exception(error, "");
}

bool HasFlags(const Blob& bitString, uint8_t mask) {
    return bitString.size() >= 2 && (bitString[1] & mask) == mask;
}

void SetFlags(Blob& bitString, uint8_t mask, bool on) {
    if (bitString.size() < 2) bitString.resize(2);
    bitString[1] = static_cast<uint8_t>(on ? bitString[1] | mask : bitString[1] & ~mask);
}

}  // namespace pkcs15
}  // namespace tul
