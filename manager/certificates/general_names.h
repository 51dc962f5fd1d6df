#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/core/ber_coder.h"
#include "manager/certificates/field.h"
#include "manager/certificates/name_tables.h"

namespace tul {
struct X509Extension;
}

struct zrOtherName {
    tul::Blob oid;  ///< Contents octets.
    /// Encode writes it as an OCTET STRING. Decode puts here the whole received element in hexadecimal.
    std::string value;
};

/// Both are the DER of a DirectoryString.
struct zrEdiPartyName {
    tul::Blob nameAssigner;  ///< Empty if there is none.
    tul::Blob partyName;
};

/// A GeneralNames value, as a list for each kind of name except x400Address.
class zrGeneralNames {
public:
    void AddRfc822Name(std::string_view address) { rfc822Names_.emplace_back(address); }
    void AddDNSName(std::string_view name) { dnsNames_.emplace_back(name); }
    void AddURI(std::string_view uri) { uris_.emplace_back(uri); }
    void AddOtherName(std::string_view dottedOid, std::string_view value);

    bool IsEmpty() const;

    tul::Blob Encode() const;
    /// The names as a subjectAltName extension, which is always critical.
    tul::X509Extension ToSubjectAltName() const;

    /// Adds the components of `names`, whatever its own tag. At a malformed one it throws and keeps those before it.
    void Decode(const tul::BERCoder& names);
    /// The same from DER; no bytes add nothing.
    void DecodeBlob(tul::ByteView der);

    /// The model of the components of `names`.
    static zrGeneralNames FromSequence(const tul::BERCoder& names);
    /// The model of one GeneralName.
    static zrGeneralNames FromName(const tul::BERCoder& name) { return FromSequence(tul::ber::Sequence(name)); }

    // A heading for each kind that occurs, and its names below it. A name that can't be shown ends its kind, not the
    // output. One with a zero byte inside is shown in hexadecimal, so that it can't pass for the part before the zero.
    std::string ToText(const std::string& indent, NameLanguage language) const;
    void AddFieldRows(int level, zrFieldRows& rows) const;

private:
    void DecodeName(const tul::BERCoder& name);
    template <class Output>
    void Render(Output& output) const;

    std::vector<zrOtherName> otherNames_;
    std::vector<std::string> rfc822Names_;
    std::vector<std::string> dnsNames_;
    std::vector<tul::Blob> directoryNames_;  ///< DER.
    std::vector<zrEdiPartyName> ediPartyNames_;
    std::vector<std::string> uris_;
    std::vector<tul::Blob> ipAddresses_;
    std::vector<tul::Blob> registeredIds_;  ///< Contents octets.
};
