#pragma once

#include <string>

#include "lib/cards/encoding/info_records.h"
#include "lib/pkcs15/model/key_objects.h"

// From PKCS#11 attributes to the directory objects of keys, and from those to what a key on the card has to know.

namespace tul {

// Each sets or clears the flags that it has attributes for; an absent attribute clears its flag.

/// Returns the key_usage bits for signing and decrypting.
int32_t SetPrivateKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key);
void SetPublicKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key);
void SetSecretKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key);
void SetKeyAccessFlags(const AttributeList& attributes, PKCS15CommonKeyAttributes& key);

enum class KeyClass { Private, Public, Secret };

/// Takes the iD, the usage and the access flags, each only if the attributes set any.
void UpdateKeyAttributes(const AttributeList& attributes, KeyClass keyClass, PKCS15CommonKeyAttributes& key);

/// Where a new key is on the card.
struct PKCS15KeyPlace {
    Blob keyReference;
    Blob path;
    uint8_t pinId = 0x01;
};

struct PKCS15KeyPair {
    PKCS15PrivateKeyObject privateKey;
    PKCS15PrivateKeyObject publicKey;
};

// A list that sets no usage gets the usual one. A family whose objects differ changes the result.

/// Labels and the iD are as given, also where they are empty. `bits` counts only for RSA.
PKCS15KeyPair DescribeGeneratedKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                       const PKCS15KeyPlace& place, size_t bits,
                                       PKCS15PrivateKeyObject::Type type = PKCS15PrivateKeyObject::Type::RSA);
/// An RSA pair with one label. An empty iD becomes a UUID, an empty label the iD.
PKCS15KeyPair DescribeImportedKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                      const PKCS15KeyPlace& place, size_t bits);
/// Likewise. Every cipher but DES and TripleDES is written as a generic key.
PKCS15SecretKeyObject DescribeSecretKey(const BlockCipherKeyInfoRecord& record, const PKCS15KeyPlace& place);

/// The label and iD of the list alone: for a family whose generated keys have the usual usage whatever is asked.
AttributeList NameOnly(const AttributeList& attributes);
/// A list whose label and iD are one new UUID.
AttributeList NewKeyName();

struct PKCS15KeyInfo {
    int32_t usage = 0;  ///< Bits of key_usage.
    int32_t reference = 0;
    Blob path;
    Blob iD;
    int32_t bits = 0;
    Blob certificatePath;
};

struct PKCS15SecretKeyInfo {
    uint8_t reference = 0;
    Blob iD;
    Blob path;
    std::string cipherName = "DES";
    uint32_t keyLength = 8;  ///< Bytes.
};

/// All but the certificate's path. A key that may neither sign nor decrypt may do both; one without a size has 1024
/// bits.
PKCS15KeyInfo KeyInfoOf(const PKCS15PrivateKeyObject& object);
/// A generic key is an AES key.
PKCS15SecretKeyInfo KeyInfoOf(const PKCS15SecretKeyObject& object);

}  // namespace tul
