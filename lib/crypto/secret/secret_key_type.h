#pragma once

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"

namespace tul {

/// What tells the classes of secret keys apart in the code they share, and the errors that they raise in their names.
struct SecretKeyType {
    /// The two families refuse ids and sizes with different exceptions and texts.
    enum class Family { Cipher, MAC };

    const char* className;
    Factory<IKey> create;
    Family family;
    size_t defaultKeySize = 10;

    [[noreturn]] void RefuseId(const char* operation) const;
    [[noreturn]] void RefuseKeySize() const;
    [[noreturn]] void RefuseMode() const;
    [[noreturn]] void RefuseFormat() const;

    /// The size that a KeyParam::KeySize asks for.
    size_t RequestedKeySize(int32_t value) const;

    // A key travels as SEQUENCE { IA5String type name, SEQUENCE fields }.

    void RequireSecretExport(KeyExportType type) const;
    /// The fields of an exported key, whatever they are. The type name is not looked at.
    BERCoder ImportFields(const Blob& encoded) const;
    /// The same, for fields with the given tags, of which the last `optional` may be missing.
    BERCoder ImportFields(const Blob& encoded, std::initializer_list<uint8_t> tags, size_t optional = 0) const;
    size_t ImportKeySize(const BERCoder& field) const;
};

Blob ExportFields(const IKey& key, BERCoder fields);

/// The field for a component's registry name.
BERCoder NameField(std::string_view name);

}  // namespace tul
