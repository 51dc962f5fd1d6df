/*
 * Shows a set of general names either as indented text or as rows of a table. Both ways share
 * Render, which walks the kinds in a fixed order and calls the same members on the output it is
 * given, so TextOutput and RowOutput must keep matching member names. The text output collects a
 * string of its own in the chosen language, while the row output appends to the caller's rows in
 * English.
 */
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/distinguished_name.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;

namespace {

/// An otherName of this type holds a Name.
constexpr auto kTelesecOtherName = "0.2.262.1.10.3.0";

std::string PartyText(const Blob& der) {
    const BERCoder element = BERCoder::Decode(der);
    // Of all string types, only this one would be cut at a zero.
    if (element.getTag() == tag::IA5String) return UncutText(blob2string(element.getValue()));
    return zrCert::DecodeAsnString(der);
}

// ToText fills the first two fields by position, so their order matters.
struct TextOutput {
    void Heading(const NamePair& kind) { text += Line(indent, kind[language]); }
    void Entry(const std::string& name) { text += Line(Indented(indent), name); }
    void Part(const NamePair& label, const std::string& value) { Entry(label[language] + ": " + value); }
    void DirectoryName(const Blob& der) { text += zrDistinguishedName(der).GetBlockText(Indented(indent)) + '\n'; }

    void OtherName(const zrOtherName& name) {
        const bool telesec = name.oid == zrCert::TextToOid(kTelesecOtherName);
        Entry(telesec ? "TelesecOtherName" : zrCert::OidToText(name.oid));
        text += Line(Indented(indent, 2), telesec ? TelesecText(name.value) : name.value);
    }

    static std::string TelesecText(const std::string& value) {
        try {
            zrDistinguishedName name;
            // The value is hex text of an element whose first child is the Name, hence the step
            // inside.
            name.DecodeCoder(BERCoder::Decode(hex2blob(value))[0]);
            const std::string prefix = Indented("", 2);
            // The caller sets the value behind an indent of its own, so the first line's prefix
            // goes.
            return name.GetBlockText(prefix).erase(0, prefix.size());
        } catch (const Exception&) {
            // A value that is no name is shown as it stands.
            return value;
        }
    }

    std::string indent;
    NameLanguage language;
    std::string text = {};
};

// A heading stands at level, an entry one below and its value two below, so level 1 gives 1, 2 and
// 3.
struct RowOutput {
    void Heading(const NamePair& kind) { rows.push_back({level, kind.English()}); }
    void Entry(const std::string& name) { rows.push_back({level + 1, name}); }
    void Part(const NamePair& label, const std::string& value) { Pair(label.English(), value); }
    void DirectoryName(const Blob& der) { Entry(zrDistinguishedName(der).GetLineText()); }
    // Unlike the text output, this gives no OID a treatment of its own.
    void OtherName(const zrOtherName& name) { Pair(zrCert::OidToText(name.oid), name.value); }

    void Pair(const std::string& label, const std::string& value) {
        Entry(label);
        rows.push_back({level + 2, value});
    }

    int level;
    zrFieldRows& rows;
};

}  // namespace

template <class Output>
void zrGeneralNames::Render(Output& output) const {
    // The heading goes out before the names, so when the second of three names throws, the heading
    // and the first stay and the third is skipped.
    const auto section = [&](const NamePair& kind, const auto& names, const auto& show) {
        if (names.empty()) return;
        output.Heading(kind);
        try {
            for (const auto& name : names) show(name);
        } catch (const Exception&) {
            // The other kinds are still worth showing.
        }
    };
    const auto showText = [&](const std::string& name) { output.Entry(UncutText(name)); };

    using namespace GeneralNameKindNames;
    section(kOtherName, otherNames_, [&](const zrOtherName& name) { output.OtherName(name); });
    section(kRfc822Name, rfc822Names_, showText);
    section(kDnsName, dnsNames_, showText);
    section(kDirectoryName, directoryNames_, [&](const Blob& name) { output.DirectoryName(name); });
    section(kEdiPartyName, ediPartyNames_, [&](const zrEdiPartyName& name) {
        // The assigner is optional in an EDI party name, the party name is not.
        if (!name.nameAssigner.empty()) output.Part(kNameAssigner, PartyText(name.nameAssigner));
        output.Part(kPartyName, PartyText(name.partyName));
    });
    section(kUri, uris_, showText);
    section(kIpAddress, ipAddresses_, [&](const Blob& address) { output.Entry(zrCert::IpAddressToText(address)); });
    section(kRegisteredId, registeredIds_, [&](const Blob& oid) { output.Entry(zrCert::OidToText(oid)); });
}

std::string zrGeneralNames::ToText(const std::string& indent, NameLanguage language) const {
    TextOutput output{indent, language};
    Render(output);
    return output.text;
}

void zrGeneralNames::AddFieldRows(int level, zrFieldRows& rows) const {
    RowOutput output{level, rows};
    Render(output);
}
