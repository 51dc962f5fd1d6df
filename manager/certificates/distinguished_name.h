#pragma once

#include <array>
#include <string>
#include <vector>

#include "lib/core/ber_coder.h"

/// The line that AsnUtil::asn_to_dn gives, but with hexadecimal for each value that it would cut at a zero character.
std::string UncutNameText(tul::ByteView der);

/// An X.509 Name for display: the values of seventeen well-known attribute types, as UTF-8 and grouped by type, and all
/// other attributes as they are encoded. A value with a zero character inside is shown in hexadecimal, so that it can't
/// pass for the part before the zero.
class zrDistinguishedName {
public:
    static constexpr size_t kKindCount = 17;

    zrDistinguishedName() = default;
    explicit zrDistinguishedName(tul::ByteView der) { Decode(der); }

    /// These never throw: of a malformed Name they keep what comes before the fault.
    void Decode(tul::ByteView der);
    void DecodeCoder(const tul::BERCoder& name);

    // These two concern only the well-known attributes.
    bool IsEmpty() const;
    void ClearValues() { values_ = {}; }

    /// "o=Org, cn=Me", and then the other attributes as "OID=hexadecimal".
    std::string GetLineText() const;
    /// The well-known attributes in reverse order, each on a line that begins with the prefix.
    std::string GetBlockText(const std::string& prefix) const;
    /// The well-known types in reverse order, as indented lines that are joined by commas.
    std::string GetListText() const;

private:
    struct OtherAttribute {
        tul::Blob oid;
        tul::Blob der;
    };

    void Add(const tul::BERCoder& attribute);
    std::vector<std::string> WellKnownItems() const;

    std::array<std::vector<std::string>, kKindCount> values_;
    std::vector<OtherAttribute> others_;
};
