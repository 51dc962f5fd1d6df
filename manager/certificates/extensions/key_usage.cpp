/*
 * Reads the keyUsage flags from a BIT STRING, writes them back and names the set bits as lines or
 * rows. A set bit past the end of KeyUsageBitNames gets no name.
 */
#include "manager/certificates/extensions/key_usage.h"

#include "manager/certificates/extensions/elements.h"
#include "manager/certificates/extensions/oids.h"
#include "manager/certificates/text_layout.h"

using namespace tul;

zrKeyUsage::zrKeyUsage()
    : zrVirtualExt(extension_oid::KeyUsage, CertificateFieldNames::kKeyUsage, Criticality::Critical) {}

uint32_t zrKeyUsage::GetUsageMask() const {
    constexpr uint32_t kDecipherOnly = 0x8000;
    // keyAgreement with decipherOnly has the octets 08 80, which gives 0x08 | 0x8000 = 0x8008.
    return (bits_.empty() ? 0 : bits_.front()) | (GetDecipherOnly() ? kDecipherOnly : 0);
}

void zrKeyUsage::Parse(const BERCoder& value) {
    const Blob& contents = Tagged(value, tag::BitString).getValue();
    // Filled before the check, so that a count of 8 or more still leaves the bits in the model; if
    // it is not empty, the value is shown in hexadecimal.
    zrBlob2bitset(contents, bits_);
    const uint8_t unusedBits = contents.front();
    RequireWellFormed(unusedBits < 8);
}

BERCoder zrKeyUsage::Build() const {
    return BERCoder(tag::BitString, zrBitset2blob(bits_));
}

std::string zrKeyUsage::Text(const std::string& prefix, NameLanguage language) const {
    std::string text;
    for (const NamePair& name : NamesOfSetBits(bits_, KeyUsageBitNames)) text += Line(prefix, name[language]);
    return text;
}

zrFieldRows zrKeyUsage::Rows(int level) const {
    zrFieldRows rows;
    for (const NamePair& name : NamesOfSetBits(bits_, KeyUsageBitNames)) rows.push_back({level, name.English()});
    return rows;
}
