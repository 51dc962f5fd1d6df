#pragma once

#include "lib/core/attribute_list.h"
#include "lib/pkcs15/model/certificate_object.h"

// What the attributes of an update change in a certificate or data object, whatever layout stores its value.

namespace tul::pkcs15 {

void MarkAs(PKCS15CommonObjectAttributes& object, bool isPrivate, uint8_t pinId);
/// The label and CKA_PRIVATE; where the list lacks one, it is taken as empty or false unless the layout keeps what
/// the list does not name.
void ApplyCommon(const AttributeList& attributes, PKCS15CommonObjectAttributes& object, uint8_t pinId,
                 bool keepsAbsentAttributes = false);
/// The iD, serial number, subject and issuer, each only where the list has it.
void ApplyToCertificate(const AttributeList& attributes, PKCS15CertificateObject& object);

}  // namespace tul::pkcs15
