/*
 * Holds the checks, errors and export format shared by the secret key classes. Each class passes
 * in its name and family, which decide the text and, for some errors, the type of the exception.
 * The Refuse methods never return, so callers continue without an else branch.
 */
#include "lib/crypto/secret/secret_key_type.h"

#include "lib/crypto/component.h"
#include "lib/crypto/where_text.h"

namespace tul {
namespace {

// Sizes below this bound fit the int32_t that Export and GetParam convert them to.
constexpr uint32_t kKeySizeLimit = 1 << 30;

}  // namespace

void SecretKeyType::RefuseId(const char* operation) const {
    if (family == Family::MAC) throw InvalidKeyException("unknown id", WhereText(className, operation));
    throw InvalidAlgorithmParameterException("unknown id", WhereText(className, operation));
}

void SecretKeyType::RefuseKeySize() const {
    throw InvalidKeyException(family == Family::MAC ? "bad size" : "bad key size", WhereText(className, "SetKeySize"));
}

void SecretKeyType::RefuseMode() const {
    throw NoSuchAlgorithmException("wrong mode", WhereText(className, "CreateAlgorithm"));
}

void SecretKeyType::RefuseFormat() const {
    throw InvalidKeyException("wrong format", WhereText(className, "Import"));
}

size_t SecretKeyType::RequestedKeySize(int32_t value) const {
    // The unsigned conversion lets one comparison catch negative values as well: -1 becomes
    // 4294967295.
    if (family == Family::Cipher && static_cast<uint32_t>(value) > kKeySizeLimit) {
        throw InvalidAlgorithmParameterException("bad key size", WhereText(className, "SetParam"));
    }
    return static_cast<size_t>(value);
}

void SecretKeyType::RequireSecretExport(KeyExportType type) const {
    if (type != KeyExportType::Default && type != KeyExportType::Secret) {
        throw InvalidKeyException("wrong type", WhereText(className, "Export"));
    }
}

BERCoder SecretKeyType::ImportFields(const Blob& encoded) const {
    const BERCoder key = BERCoder::Decode(encoded);
    if (key.getTag() != tag::Sequence || key.getSize() != 2) RefuseFormat();
    return key[1];
}

BERCoder SecretKeyType::ImportFields(const Blob& encoded, std::initializer_list<uint8_t> tags, size_t optional) const {
    BERCoder fields = ImportFields(encoded);
    const size_t count = fields.getSize();
    // With ten tags and one optional, nine fields pass (9 + 1 = 10) and eight are refused (8 + 1 <
    // 10). Only trailing fields can be absent, as tags are compared by position.
    if (fields.getTag() != tag::Sequence || count > tags.size() || count + optional < tags.size()) RefuseFormat();
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].getTag() != tags.begin()[i]) RefuseFormat();
    }
    return fields;
}

size_t SecretKeyType::ImportKeySize(const BERCoder& field) const {
    const Blob& digits = field.getValue();
    // A BER INTEGER is signed, so a set top bit in the first byte means a negative number.
    const bool negativeOrMissing = digits.empty() || digits.front() >= 0x80;
    if (negativeOrMissing) RefuseFormat();
    uint64_t size = 0;
    for (const uint8_t digit : digits) {
        // Bytes 01 00 give 1, then 1 * 256 + 0 = 256. Testing after each byte keeps the value
        // below 2^30 before the next shift, so 64 bits cannot overflow however long the field is.
        size = size << 8 | digit;
        if (size >= kKeySizeLimit) RefuseFormat();
    }
    return static_cast<size_t>(size);
}

Blob ExportFields(const IKey& key, BERCoder fields) {
    // The type name comes from the registry by way of the key's creator, so the key class must be
    // registered under that same function.
    return ber::Sequence(NameField(RegistryName(key.GetCreatePointer())), std::move(fields)).Export();
}

BERCoder NameField(std::string_view name) {
    return BERCoder(tag::IA5String, AsBytes(name));
}

}  // namespace tul
