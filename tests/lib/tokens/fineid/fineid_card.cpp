/*
 * Fits the shared PKCS#15 card tests to the FinEID applet: the family sets up the card, and the
 * card class edits the lists of writes it inherits. Writes added here capture this, so they must
 * run while the card object lives.
 */
#include "tests/lib/tokens/fineid/fineid_card.h"

#include "sim/java/fineid_applet.h"

namespace test {

using namespace tul;

CardFamily FinEIDFamily(const char* name, const sim::java::Profile& profile) {
    CardFamily family = JavaFamily(name, profile, "full", InstallFinEID);
    family.application = Installed<sim::java::FinEidApplet>;
    family.hasSecretKeys = false;
    // The applet makes the ODF, which no one changes: a directory that outgrows its file is made anew there.
    family.losesOtherEntries = true;
    return family;
}

FinEIDCard::FinEIDCard(const CardFamily& family) : PKCS15Card(family) {
    // Gives the first private key the id "k", under which GrowingWrites later stores its
    // certificate; the token must already hold a key at index 0.
    token->UpdatePrKeyInfo(token->GetPKCS15PrKeyObj(0)->iD, Named("key", "k"));
}

std::vector<WritableCard::Write> FinEIDCard::GrowingWrites() {
    std::vector<Write> writes = PKCS15Card::GrowingWrites();
    // The card keeps no entries for public keys.
    std::erase_if(writes, [](const Write& write) {
        return write.name == std::string_view("import") || write.name == std::string_view("relabel public key");
    });
    // Replaces whatever count the base set: generate ends one key, the other inherited writes
    // none.
    for (Write& write : writes) write.keysEnded = write.name == std::string_view("generate") ? 1 : 0;
    writes.push_back({"replace certificate", [this] { WriteCertificate(Blob(2100, 0x5A), "k", {}); }});
    return writes;
}

std::vector<WritableCard::Write> FinEIDCard::OtherWrites() {
    std::vector<Write> writes = PKCS15Card::OtherWrites();
    // With the inherited key-ending writes gone, the import added next is the sole entry with a
    // nonzero count.
    std::erase_if(writes, [](const Write& write) { return write.keysEnded != 0; });
    writes.push_back({.name = "import", .run = [this] { ImportKeyPair(SmallKey(3), {}); }, .keysEnded = 1});
    return writes;
}

void FinEIDCard::ImportKeyPair(const OpenSslKey& key, const AttributeList& attributes) {
    // Only the two primes and the private exponent are handed over, not the modulus.
    Token().ImportRSAKeyPair(attributes, {}, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("d"));
}

void FinEIDCard::WriteCertificate(const Blob& certificate, std::string_view iD, std::string_view label) {
    CertificateInfoRecord record;
    record.id = Blob(iD);
    record.label = label;
    Token().WriteCertificate(record, certificate);
}

}  // namespace test
