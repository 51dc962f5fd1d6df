/*
 * Converts between the DER FieldID of a curve and a single integer modulus. A prime is carried
 * over as a number, while the exponents of a trinomial or pentanomial pass through GF2FieldImpl,
 * which turns them into polynomial bits and back. DecodeFieldModulus does not look at the field
 * identifier, so its caller must pass the type that DecodeFieldType found.
 */
#include "lib/math/ec/field_id.h"

#include <limits>

#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/binary_field.h"

namespace tul {
namespace {

constexpr auto kPrimeField = "1.2.840.10045.1.1";
constexpr auto kCharacteristicTwoField = "1.2.840.10045.1.2";
constexpr auto kTrinomialBasis = "1.2.840.10045.1.2.3.2";
constexpr auto kPentanomialBasis = "1.2.840.10045.1.2.3.3";

bool IsOid(const BERCoder& element, const char* oid) {
    return element.getValue() == AsnUtil::encode_oid(oid);
}

// A number beyond an int must not wrap into the range that the field accepts.
int DecodeExponent(const BERCoder& element) {
    // Abs drops the sign, so -7 is read as 7.
    const Integer exponent = Integer::FromTwosComplement(element.getValue()).Abs();
    constexpr int kMax = std::numeric_limits<int>::max();
    // With a 32-bit int, 2^32 + 163 becomes 2^31 - 1, where its low bits alone would pass as 163.
    return exponent > kMax ? kMax : static_cast<int>(exponent.GetWord(0));
}

GF2FieldImpl DecodeCharacteristicTwo(const BERCoder& field) {
    const int m = DecodeExponent(field[0]);
    const BERCoder& k = field[2];
    if (IsOid(field[1], kTrinomialBasis)) return {m, DecodeExponent(k)};
    // DER lists the three middle exponents in ascending order and the field takes them descending:
    // for x^163 + x^7 + x^6 + x^3 + 1, k holds 3, 6, 7 and the result is {163, 7, 6, 3}.
    if (IsOid(field[1], kPentanomialBasis))
        return {m, DecodeExponent(k[2]), DecodeExponent(k[1]), DecodeExponent(k[0])};
    throw OutOfRangeException("wrong or not supported basis type", "ECPGroupImpl2M::Import");
}

BERCoder EncodeCharacteristicTwo(const GF2FieldImpl& field) {
    const auto exponent = [&](std::size_t i) { return ber::Integer(static_cast<std::int64_t>(field.Exponents()[i])); };
    if (field.Exponents().size() == 3) return ber::Sequence(exponent(0), ber::Oid(kTrinomialBasis), exponent(1));
    // Anything but three terms is written as a pentanomial, so the exponents 1 to 3 must exist.
    // They are reversed back into the ascending order that DecodeCharacteristicTwo expects.
    return ber::Sequence(exponent(0), ber::Oid(kPentanomialBasis),
                         ber::Sequence(exponent(3), exponent(2), exponent(1)));
}

}  // namespace

std::optional<FieldType> DecodeFieldType(const BERCoder& fieldId) {
    if (IsOid(fieldId[0], kPrimeField)) return FieldType::Prime;
    if (IsOid(fieldId[0], kCharacteristicTwoField)) return FieldType::Binary;
    return std::nullopt;
}

Integer DecodeFieldModulus(FieldType type, const BERCoder& fieldId) {
    // INTEGER contents are signed: the octets 00 FB give 251, but FB alone gives -5. A negative
    // modulus is therefore possible here and is left to the code that builds the field.
    if (type == FieldType::Prime) return Integer::FromTwosComplement(fieldId[1].getValue());
    return Integer::FromOctetString(DecodeCharacteristicTwo(fieldId[1]).ExportFieldPoly());
}

BERCoder EncodeFieldId(FieldType type, const Integer& modulus) {
    const Blob bytes = modulus.Export();
    if (type == FieldType::Prime) return ber::Sequence(ber::Oid(kPrimeField), BERCoder(tag::Integer, bytes));
    return ber::Sequence(ber::Oid(kCharacteristicTwoField),
                         EncodeCharacteristicTwo(GF2FieldImpl::ImportFieldPoly(bytes)));
}

}  // namespace tul
