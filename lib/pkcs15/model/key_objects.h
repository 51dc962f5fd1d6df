#pragma once

#include <optional>

#include "lib/pkcs15/model/object.h"

namespace tul {

struct PKCS15CommonKeyAttributes {
    enum Usage : uint8_t {
        kEncrypt = 0x80,
        kDecrypt = 0x40,
        kSign = 0x20,
        kSignRecover = 0x10,
        kWrap = 0x08,
        kUnwrap = 0x04,
        kVerify = 0x02,
        kVerifyRecover = 0x01,
    };
    enum AccessFlag : uint8_t {
        kSensitive = 0x80,
        kExtractable = 0x40,
        kAlwaysSensitive = 0x20,
        kNeverExtractable = 0x10,
        kLocal = 0x08,
    };

    Blob iD;
    Blob usage;
    Blob native;
    Blob accessFlags;
    Blob keyReference;
    Blob startDate;
    Blob endDate;

    /// Never throws.
    void Import(const Blob& der);
    Blob Export() const;

    // A test is true only if all bits of the mask are set.
    bool HasUsage(uint8_t mask) const;
    bool HasAccessFlag(uint8_t mask) const;
    void SetUsage(uint8_t mask, bool on);
    void SetAccessFlag(uint8_t mask, bool on);
};

/// The byte by which commands name a key or a PIN. An INTEGER of 80 or more has a 00 in front, so it is the second of
/// two or more bytes. Nothing for an absent reference.
std::optional<uint8_t> ReferenceByte(const Blob& reference);

/// What private, public and secret keys have in common.
struct PKCS15KeyObject : PKCS15ValueObject, PKCS15CommonKeyAttributes {
    void Import(const Blob& der) override = 0;
    Blob Export() const override = 0;
};

/// An entry of the PrKDF, or of the PuKDF, whose entries have the same shape.
struct PKCS15PrivateKeyObject : PKCS15KeyObject {
    /// The tag of the alternative.
    enum class Type : uint8_t { RSA = 0x30, EC = 0xA0, DH = 0xA1, DSA = 0xA2, KEA = 0xA3 };

    Type keyType = Type::RSA;
    PKCS15Name subjectName;
    Blob keyIdType;  ///< Of the first key identifier, which is written only without a subject name.
    Blob keyIdValue;
    Blob modulusLength;
    Blob keyInfoReference;
    Blob keyInfoOperations;  ///< Written only without keyInfoReference.

    /// Throws for an unknown type and for a fault in the common object attributes.
    void Import(const Blob& der) override;
    Blob Export() const override;

private:
    void ImportClassAttributes(const BERCoder& element);
    void ImportKeyAttributes(const BERCoder& element);
    Blob ExportClassAttributes() const;
    Blob ExportKeyAttributes() const;
};

struct PKCS15SecretKeyObject : PKCS15KeyObject {
    /// The tag of the alternative. The other tags from A0 to AD are ciphers that no card here has.
    enum class Type : uint8_t { Generic = 0x30, DES = 0xA2, DES2 = 0xA3, DES3 = 0xA4, Other = 0xAE };

    Type keyType = Type::Generic;
    Blob otherKeyType;  ///< The OID of Type::Other.
    Blob keyLen;        ///< In bits.

    /// Throws only for input that is not BER or has an unknown type.
    void Import(const Blob& der) override;
    Blob Export() const override;

private:
    void ImportKeyAttributes(const BERCoder& element);
};

}  // namespace tul
