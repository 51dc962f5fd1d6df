#pragma once

// What the extension classes share to take elements apart and to lay out what they hold.

#include "lib/core/ber_coder.h"
#include "lib/core/exceptions.h"
#include "manager/certificates/bitset.h"
#include "manager/certificates/field.h"
#include "manager/certificates/integers.h"
#include "manager/certificates/name_tables.h"

inline void RequireWellFormed(bool holds) {
    if (!holds) throw tul::ASN1Exception("asn1 error", "zrVirtualExt::Decode");
}

/// The element, which must have this tag.
inline const tul::BERCoder& Tagged(const tul::BERCoder& element, uint8_t tag) {
    RequireWellFormed(element.getTag() == tag);
    return element;
}

/// Puts an IMPLICIT tag on, or takes it off.
inline tul::BERCoder Retagged(tul::BERCoder element, uint8_t tag) {
    element.setTag(tag);
    return element;
}

/// The value of an INTEGER under an IMPLICIT tag.
inline int32_t ImplicitInteger(const tul::BERCoder& element) {
    return coder2int(Retagged(element, tul::tag::Integer).Export());
}

/// The contents octets of the OID with which a SEQUENCE must begin.
inline const tul::Blob& LeadingOid(const tul::BERCoder& sequence) {
    return Tagged(Tagged(sequence, tul::tag::Sequence)[0], tul::tag::Oid).getValue();
}

/// The element, which must be a SEQUENCE OF such sequences. Checking first lets a malformed value add nothing.
inline const tul::BERCoder& SequenceOfTypedEntries(const tul::BERCoder& element) {
    for (const tul::BERCoder& entry : Tagged(element, tul::tag::Sequence)) LeadingOid(entry);
    return element;
}

/// Those of the names, which go by bit number, whose bit is set.
inline std::vector<NamePair> NamesOfSetBits(const zrBitset& bits, std::span<const NamePair> names) {
    std::vector<NamePair> set;
    for (size_t bit = 0; bit < names.size(); ++bit) {
        if (zrBitsetTest(bits, bit)) set.push_back(names[bit]);
    }
    return set;
}

/// A label with its value in the next row, one level deeper.
inline void AddLabelledRows(zrFieldRows& rows, int level, std::string label, std::string value) {
    rows.push_back({level, std::move(label)});
    rows.push_back({level + 1, std::move(value)});
}
