#pragma once

#include "lib/pkcs15/model/object.h"

namespace tul {

struct PKCS15CertificateObject : PKCS15ValueObject {
    /// The tag of the alternative.
    enum class Type : uint8_t { X509 = 0x30, X509Attribute = 0xA0, SPKI, PGP, WTLS, X9_68, CardVerifiable };

    Type certType = Type::X509;
    Blob iD;
    Blob authority;
    PKCS15Name subject;
    PKCS15Name issuer;
    /// The name's values, last one first, each followed by a blank. A text without a name is written as a common name.
    Blob subjectText;
    Blob issuerText;
    Blob serialNumber;
    Blob attrType;  ///< Of an attribute certificate.

    /// Throws for every fault.
    void Import(const Blob& der) override;
    Blob Export() const override;

    // Each replaces the name and its text. Bytes that are not the DER of a name count as a text.
    void SetSubject(const Blob& der);
    void SetIssuer(const Blob& der);

private:
    void ImportTypeAttribute(const BERCoder& attribute);
    Blob ExportTypeAttributes() const;
};

}  // namespace tul
