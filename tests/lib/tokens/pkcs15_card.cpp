#include "tests/lib/tokens/pkcs15_card.h"

#include "sim/java/images.h"
#include "sim/java/java_card.h"
#include "sim/java/vendor_applet.h"

namespace test {

using namespace tul;

PKCS15Family JavaFamily(const char* name, const sim::java::Profile& profile, const char* tables) {
    return {.name = name,
            .makeBlankCard = [profile] { return sim::java::MakeBlankCard(profile); },
            .install = InstallJavaPKCS15,
            .application = [](sim::Card& card) -> sim::Application& {
                return static_cast<sim::java::JavaCard&>(card).InstalledApplet(sim::java::VendorApplet::kAid);
            },
            .tables = tables};
}

PKCS15Card::PKCS15Card(const PKCS15Family& family) : card(reader.Insert(family.makeBlankCard())), family_(family) {
    sandbox.Set("KLVR_HOME", sandbox.Path());
    sandbox.Set("CARD_TABLES", family.tables);
    sim::java::WriteStandInImages(sandbox.Path("images"));
    family.install();
    Reopen();
}

PKCS15Token& PKCS15Card::Reopen() {
    token.reset();
    reader.Reinsert();
    token = OpenToken<PKCS15Token>();
    token->VerifyUserPin(Blob(kUserPin));
    return *token;
}

std::vector<std::string> PKCS15Card::Inventory() {
    std::vector<std::string> lines;
    const auto list = [&](const std::string& kind, size_t count, auto get, bool hasValue = false) {
        for (size_t i = 0; i < count; ++i) {
            const auto object = (token.get()->*get)(i);
            lines.push_back(kind + " " + blob2hex(object->Export()));
            if (hasValue) lines.back() += " = " + blob2hex(token->ReadEF(object->valuePath()));
        }
    };
    list("private key", token->GetPKCS15PrKeyObjCount(), &PKCS15Token::GetPKCS15PrKeyObj);
    list("public key", token->GetPKCS15PuKeyObjCount(), &PKCS15Token::GetPKCS15PuKeyObj);
    list("secret key", token->GetPKCS15SecretKeyObjCount(), &PKCS15Token::GetPKCS15SecretKeyObj);
    list("certificate", token->GetPKCS15CertObjCount(), &PKCS15Token::GetPKCS15CertObj, true);
    list("data", token->GetPKCS15DataObjCount(), &PKCS15Token::GetPKCS15DataObj, true);
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        lines.push_back("token key " + blob2hex(dynamic_cast<PKCS15KeyName&>(token->GetTokenKey(i)).GetKeyID()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void PKCS15Card::ImportKeyPair(const OpenSslKey& key, const AttributeList& attributes) {
    token->ImportRSAKeyPairCRT(attributes, attributes, key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                               key.Number("d"), key.Number("e"));
}

void PKCS15Card::ImportSecretKey(const std::string& cipher, const Blob& value, std::string_view label) {
    BlockCipherKeyInfoRecord record;
    record.label = label;
    record.cipherName = cipher;
    record.keyLength = static_cast<uint32_t>(value.size());
    record.attributes = Named(label, label);
    token->ImportSecretKey(record, value);
}

AttributeList Named(std::string_view label, std::string_view iD) {
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, Blob(label));
    if (!iD.empty()) attributes.SetAttribute(CKA_ID, Blob(iD));
    return attributes;
}

}  // namespace test
