#pragma once

#include <span>

#include "lib/core/ber_coder.h"
#include "lib/core/cryptoki.h"

namespace tul {

/// The PKCS#11 attributes of an object as cards store them: a SET of {type, value} pairs in the order of their first
/// setting. Values are in their stored form, which is the same on every platform.
class AttributeList {
public:
    /// Replaces the value of that type, or adds the pair. The type is four big-endian bytes.
    void Set(const Blob& type, const Blob& value);
    void SetAttribute(uint32_t type, const Blob& value);
    void SetBoolAttribute(uint32_t type, bool value);
    /// Sets the stored form of each attribute that has a value and is not excluded.
    void SetTemplate(std::span<const CK_ATTRIBUTE> attributes);
    void Remove(uint32_t type);

    bool Has(uint32_t type) const;
    /// Empty if the type is not there.
    Blob Get(const Blob& type) const;
    Blob GetAttribute(uint32_t type) const;
    /// True only for a value that begins with 01.
    bool GetBoolAttribute(uint32_t type) const;

    bool empty() const { return pairs_.getSize() == 0; }

    /// Merges the encoded pairs into the list.
    void Import(const Blob& der);
    /// Encodes all pairs but the excluded ones.
    Blob Export() const;

    /// Whether the type is never stored in a list, because its value is secret or has a place of its own.
    static bool IsExcluded(CK_ATTRIBUTE_TYPE type);

private:
    /// The number of pairs if none has that type.
    size_t IndexOf(const Blob& type) const;

    BERCoder pairs_{tag::Set};
};

// A CK_ULONG is as wide as the platform makes it, but four little-endian bytes on a card. This is the one place that
// converts between the two. Values of other types are the same in both forms.

/// Whether the values of this type are CK_ULONGs.
bool IsUlongAttribute(CK_ATTRIBUTE_TYPE type);

/// The stored form of a caller's attribute. Throws LogicalException for a CK_ULONG of the wrong size or one that does
/// not fit.
Blob NarrowAttribute(const CK_ATTRIBUTE& attribute);

/// The caller's form of a stored value. The class matters because a data object's CKA_VALUE_LEN is stored big-endian.
Blob WidenAttribute(CK_ATTRIBUTE_TYPE type, const Blob& stored, CK_OBJECT_CLASS objectClass);

}  // namespace tul
