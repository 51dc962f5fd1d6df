#include "lib/cards/encoding/info_records.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

void Read(const Blob& element, std::string& text) {
    text = blob2string(element);
}
void Read(const Blob& element, Blob& bytes) {
    bytes = element;
}
void Read(const Blob& element, uint8_t& byte) {
    byte = element.front();
}
void Read(const Blob& element, uint32_t& number) {
    number = blob2long(element);
}
void Read(const Blob& element, AttributeList& attributes) {
    attributes.Import(element);
}

void Write(BERCoder& record, const Blob& bytes) {
    record.append(ber::OctetString(bytes));
}
void Write(BERCoder& record, const std::string& text) {
    Write(record, Blob(text));
}
void Write(BERCoder& record, uint8_t byte) {
    Write(record, Blob{byte});
}
void Write(BERCoder& record, uint32_t number) {
    Write(record, long2blob(number));
}
void Write(BERCoder& record, const AttributeList& attributes) {
    if (!attributes.empty()) Write(record, attributes.Export());
}

/// Returns how many fields it has read.
template <class... Field>
size_t Decode(ByteView content, Field&... fields) {
    size_t index = 0;
    try {
        const BERCoder record = BERCoder::Decode(content);
        const auto readNext = [&](auto& field) {
            if (index < record.getSize()) Read(record[index++].getValue(), field);
        };
        (readNext(fields), ...);
    } catch (const BadAllocException&) {
        throw;
    } catch (const Exception&) {
        // One damaged record must not keep the other objects of the card from loading.
    }
    return index;
}

template <class... Field>
Blob Encode(const Field&... fields) {
    BERCoder record = ber::Sequence();
    (Write(record, fields), ...);
    return record.Export();
}

}  // namespace

TokenInfoRecord::TokenInfoRecord(ByteView content) {
    constexpr size_t kFieldsBeforeDates = 7;
    hadChangeDates = Decode(content, label, serialNumber, userPinMaxLength, userPinMinLength, spareByte, soPinMaxLength,
                            soPinMinLength, userPinChangeDate, soPinChangeDate, attributes) > kFieldsBeforeDates;
}

Blob TokenInfoRecord::Export() const {
    return Encode(label, serialNumber, userPinMaxLength, userPinMinLength, spareByte, soPinMaxLength, soPinMinLength,
                  userPinChangeDate, soPinChangeDate, attributes);
}

KeyInfoRecord::KeyInfoRecord(ByteView content) {
    Decode(content, label, id, keyType, attributes);
}

Blob KeyInfoRecord::Export() const {
    return Encode(label, id, keyType, attributes);
}

CertificateInfoRecord::CertificateInfoRecord(ByteView content) {
    Decode(content, label, id, certificateType, usage, attributes);
}

Blob CertificateInfoRecord::Export() const {
    return Encode(label, id, certificateType, usage, attributes);
}

DataInfoRecord::DataInfoRecord(ByteView content) {
    Decode(content, label, application, attributes);
}

Blob DataInfoRecord::Export() const {
    return Encode(label, application, attributes);
}

ContainerInfoRecord::ContainerInfoRecord(ByteView content) {
    Decode(content, name, keyIndex, certificateIndex, reserved1, reserved2, isDefault, attributes);
}

Blob ContainerInfoRecord::Export() const {
    return Encode(name, keyIndex, certificateIndex, reserved1, reserved2, isDefault, attributes);
}

BlockCipherKeyInfoRecord::BlockCipherKeyInfoRecord(ByteView content) {
    Decode(content, label, cipherName, keyLength, attributes);
}

Blob BlockCipherKeyInfoRecord::Export() const {
    return Encode(label, cipherName, keyLength, attributes);
}

}  // namespace tul
