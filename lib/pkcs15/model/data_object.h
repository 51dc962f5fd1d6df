#pragma once

#include "lib/pkcs15/model/object.h"

namespace tul {

struct PKCS15DataObject : PKCS15ValueObject {
    /// The tag of the alternative.
    enum class Type : uint8_t { Opaque = 0x30, ExternalIDO = 0xA0, OID = 0xA1 };

    Type dataType = Type::Opaque;
    Blob applicationName;
    Blob applicationOID;
    Blob dataOID;  ///< Of Type::OID.

    /// Throws for an unknown type, a fault in the common object attributes, and an object that ends after them.
    void Import(const Blob& der) override;
    Blob Export() const override;
};

}  // namespace tul
