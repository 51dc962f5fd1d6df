/*
 * Splits an authorityKeyIdentifier into key identifier, issuer and serial number, and shows or
 * encodes those present. The issuer is stored undecoded, so a fault in its general names comes up
 * during rendering. Text lets that exception go, and the base class then shows the whole value in
 * hexadecimal, whereas Rows catches it and keeps the key identifier.
 */
#include "manager/certificates/extensions/key_identifier.h"

#include "lib/core/conversions.h"
#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/general_names.h"
#include "manager/certificates/text_layout.h"

using namespace tul;
using namespace KeyIdentifierFieldNames;

namespace {

constexpr uint8_t kKeyIdentifierTag = tag::Context(0);
constexpr uint8_t kIssuerTag = tag::ContextConstructed(1);
constexpr uint8_t kSerialNumberTag = tag::Context(2);

}  // namespace

zrKeyIdentifier::zrKeyIdentifier()
    : zrVirtualExt(extension_oid::AuthorityKeyIdentifier, CertificateFieldNames::kAuthorityKeyIdentifier) {}

void zrKeyIdentifier::Parse(const BERCoder& value) {
    // The parts may come in any order; Build writes them by ascending tag.
    for (const BERCoder& part : Tagged(value, tag::Sequence)) {
        if (part.getTag() == kKeyIdentifierTag) keyIdentifier_ = part.getValue();
        if (part.getTag() == kIssuerTag) issuer_ = part;
        if (part.getTag() == kSerialNumberTag) serialNumber_ = part.getValue();
    }
}

BERCoder zrKeyIdentifier::Build() const {
    BERCoder value = ber::Sequence();
    // An identifier of no bytes counts as absent, so it isn't written back.
    if (!keyIdentifier_.empty()) value.append(BERCoder(kKeyIdentifierTag, keyIdentifier_));
    if (issuer_) value.append(*issuer_);
    if (!serialNumber_.empty()) value.append(BERCoder(kSerialNumberTag, serialNumber_));
    return value;
}

std::string zrKeyIdentifier::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    if (!keyIdentifier_.empty()) text += Line(prefix, kKeyIdentifier[language] + ": " + blob2hex(keyIdentifier_));
    if (issuer_) {
        text += Line(prefix, kIssuer[language]);
        text += zrGeneralNames::FromSequence(*issuer_).ToText(Indented(prefix), language) + '\n';
    }
    // The contents octets are shown as they stand, so a serial number of 00 8F keeps its leading
    // zero octet.
    if (!serialNumber_.empty()) text += Line(prefix, kSerialNumber[language] + ": " + blob2hex(serialNumber_));
    return text;
}

zrFieldRows zrKeyIdentifier::Rows(int level) const {
    zrFieldRows rows;
    if (!keyIdentifier_.empty()) AddLabelledRows(rows, level, kKeyIdentifier.English(), blob2hex(keyIdentifier_));
    if (issuer_) {
        rows.push_back({level, kIssuer.English()});
        try {
            zrGeneralNames::FromSequence(*issuer_).AddFieldRows(level + 1, rows);
        } catch (const Exception&) {
            // The key identifier is of use without the issuer.
            rows.push_back(HexRow(level));
            // The hexadecimal row holds the whole value, serial number included, and HexRow puts
            // it at level + 1, under the issuer heading.
            return rows;
        }
    }
    if (!serialNumber_.empty()) AddLabelledRows(rows, level, kSerialNumber.English(), blob2hex(serialNumber_));
    return rows;
}
