#pragma once

#include "lib/pkcs15/pkcs15_token.h"

// The values of certificates and data objects, whether the token's layout finds them by their paths or by their
// objects.

namespace tul::pkcs15 {

// Cut to the length that the object records; empty for a value that can't be read.
Blob ReadValue(PKCS15Token& token, const PKCS15CertificateObject& object);
Blob ReadValue(PKCS15Token& token, const PKCS15DataObject& object);

/// Whether what has been read of a certificate's file holds the element that it begins with whole, or shows that it
/// holds no certificate: a tag of more than one octet, or a length that no file has. The indefinite length leaves only
/// the file's own end.
bool HoldsLeadingElement(ByteView content);

void UpdateData(PKCS15Token& token, const PKCS15DataObject& object, const Blob& value, const AttributeList* attributes,
                bool writeValue);
void DeleteData(PKCS15Token& token, const PKCS15DataObject& object);

}  // namespace tul::pkcs15
