/*
 * Keeps an object's attributes as a BER SET of {type, value} sequences and converts CK_ULONG
 * values between the platform's form and the stored one. All setters and Import end in Set, which
 * looks the type up first, so a type occurs once in the list. A caller's template passes through
 * NarrowAttribute on its way in; WidenAttribute is the way back and is left to the caller, since
 * the getters return stored bytes.
 */
#include "lib/core/attribute_list.h"

#include <algorithm>
#include <cstring>

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr CK_ATTRIBUTE_TYPE ExcludedAttributeTypes[] = {
    CKA_TOKEN,    CKA_VALUE,      CKA_ISSUER,     CKA_SERIAL_NUMBER,    CKA_AC_ISSUER,
    CKA_OWNER,    CKA_SUBJECT,    CKA_MODULUS,    CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
    CKA_PRIME_2,  CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT,      CKA_PRIME,
    CKA_SUBPRIME, CKA_BASE,       CKA_EC_PARAMS,  CKA_EC_POINT,
};

// A type listed here is converted by NarrowAttribute and WidenAttribute. Any other type keeps the
// bytes it came with, so a CK_ULONG left out would be stored in the platform's own width.
constexpr CK_ATTRIBUTE_TYPE kUlongAttributeTypes[] = {
    CKA_CLASS,
    CKA_CERTIFICATE_TYPE,
    CKA_CERTIFICATE_CATEGORY,
    CKA_JAVA_MIDP_SECURITY_DOMAIN,
    CKA_NAME_HASH_ALGORITHM,
    CKA_KEY_TYPE,
    CKA_MODULUS_BITS,
    CKA_PRIME_BITS,
    CKA_SUB_PRIME_BITS,
    CKA_VALUE_BITS,
    CKA_VALUE_LEN,
    CKA_KEY_GEN_MECHANISM,
    CKA_AUTH_PIN_FLAGS,
    CKA_HW_FEATURE_TYPE,
};

// CK_UNAVAILABLE_INFORMATION cut to 32 bits; WidenAttribute restores the full width from it.
constexpr uint32_t kStoredUnavailable = 0xFFFFFFFF;

bool Contains(std::span<const CK_ATTRIBUTE_TYPE> types, CK_ATTRIBUTE_TYPE type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

Blob Reversed(Blob bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace

size_t AttributeList::IndexOf(const Blob& type) const {
    size_t index = 0;
    while (index < pairs_.getSize() && pairs_[index][0].getValue() != type) ++index;
    return index;
}

// If the type is new, IndexOf returns the number of pairs and the non-const operator[] creates a
// component there, so one statement both replaces and appends. A replaced pair keeps its place.
void AttributeList::Set(const Blob& type, const Blob& value) {
    // The type is a plain number, although its tag is that of an OID.
    pairs_[IndexOf(type)] = ber::Sequence(BERCoder(tag::Oid, type), ber::OctetString(value));
}

void AttributeList::SetAttribute(uint32_t type, const Blob& value) {
    Set(long2blob(type), value);
}

void AttributeList::SetBoolAttribute(uint32_t type, bool value) {
    SetAttribute(type, Blob(1, value));
}

void AttributeList::SetTemplate(std::span<const CK_ATTRIBUTE> attributes) {
    for (const CK_ATTRIBUTE& attribute : attributes) {
        // Cut to 32 bits, a wider type could pass for any other.
        const auto type = static_cast<uint32_t>(attribute.type);
        // Skipping empty attributes first means that a null pointer with length zero does not
        // throw here, and that a value already set stays.
        if (attribute.ulValueLen == 0 || type != attribute.type || IsExcluded(type)) continue;
        SetAttribute(type, NarrowAttribute(attribute));
    }
}

void AttributeList::Remove(uint32_t type) {
    // For an absent type the index is past the end, which eraseComponent ignores.
    pairs_.eraseComponent(IndexOf(long2blob(type)));
}

bool AttributeList::Has(uint32_t type) const {
    return IndexOf(long2blob(type)) < pairs_.getSize();
}

Blob AttributeList::Get(const Blob& type) const {
    for (const BERCoder& pair : pairs_) {
        if (pair[0].getValue() == type) return pair[1].getValue();
    }
    // A type stored with an empty value gives the same result; Has tells the two apart.
    return {};
}

Blob AttributeList::GetAttribute(uint32_t type) const {
    return Get(long2blob(type));
}

bool AttributeList::GetBoolAttribute(uint32_t type) const {
    const Blob value = GetAttribute(type);
    return !value.empty() && value.front() == CK_TRUE;
}

void AttributeList::Import(const Blob& der) {
    // Decoding ends before the first Set, so data that do not decode leave the list unchanged. Of
    // pairs with the same type the last one wins.
    for (const BERCoder& pair : BERCoder::Decode(der)) Set(pair[0].getValue(), pair[1].getValue());
}

Blob AttributeList::Export() const {
    BERCoder exported = ber::Set();
    for (const BERCoder& pair : pairs_) {
        // Set and Import accept excluded types, so they must be filtered out here.
        if (!IsExcluded(blob2long(pair[0].getValue()))) exported.append(pair);
    }
    return exported.Export();
}

bool AttributeList::IsExcluded(CK_ATTRIBUTE_TYPE type) {
    return Contains(ExcludedAttributeTypes, type);
}

bool IsUlongAttribute(CK_ATTRIBUTE_TYPE type) {
    return Contains(kUlongAttributeTypes, type);
}

Blob NarrowAttribute(const CK_ATTRIBUTE& attribute) {
    constexpr char kWhere[] = "AttributeList::SetTemplate";
    if (!attribute.pValue && attribute.ulValueLen != 0) throw NullPointerException("invalid Blob", kWhere);
    if (!IsUlongAttribute(attribute.type)) {
        return Blob(ByteView(static_cast<const uint8_t*>(attribute.pValue), attribute.ulValueLen));
    }

    CK_ULONG value = 0;
    if (attribute.ulValueLen != sizeof value) throw LogicalException("bad size", kWhere);
    // Copied, because the caller's pointer need not be aligned for a CK_ULONG.
    std::memcpy(&value, attribute.pValue, sizeof value);
    const auto narrow = static_cast<uint32_t>(value);
    // With a 64-bit CK_ULONG, CK_UNAVAILABLE_INFORMATION does not survive the cut either, but it
    // has a stored form of its own. The number 2048 is stored as 00 08 00 00.
    if (narrow != value && value != CK_UNAVAILABLE_INFORMATION) throw LogicalException("bad size", kWhere);
    return Reversed(long2blob(narrow));
}

Blob WidenAttribute(CK_ATTRIBUTE_TYPE type, const Blob& stored, CK_OBJECT_CLASS objectClass) {
    if (!IsUlongAttribute(type) || stored.size() != sizeof(uint32_t)) return stored;
    const bool bigEndian = objectClass == CKO_DATA && type == CKA_VALUE_LEN;
    const uint32_t narrow = blob2long(bigEndian ? stored : Reversed(stored));
    // Without this case a 64-bit caller would get 4294967295 as an ordinary number.
    const CK_ULONG value = narrow == kStoredUnavailable ? CK_UNAVAILABLE_INFORMATION : narrow;
    return Blob(ByteView(reinterpret_cast<const uint8_t*>(&value), sizeof value));
}

}  // namespace tul
