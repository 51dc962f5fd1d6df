#pragma once

/// The FieldID of ECParameters (X9.62, SEC 1). A field is given by its modulus: the prime, or the reduction polynomial
/// with bit i for x^i. Tags are not checked.

#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/math/ec/named_curves.h"
#include "lib/math/integer.h"

namespace tul {

/// Empty for a kind of field that the library does not know.
std::optional<FieldType> DecodeFieldType(const BERCoder& fieldId);

/// Throws OutOfRangeException for a normal basis, and for exponents that GF2FieldImpl refuses.
Integer DecodeFieldModulus(FieldType type, const BERCoder& fieldId);

BERCoder EncodeFieldId(FieldType type, const Integer& modulus);

}  // namespace tul
