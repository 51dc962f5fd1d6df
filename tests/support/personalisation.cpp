#include "tests/support/personalisation.h"

#include "lib/cards/readers/pcsc_system.h"
#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tables/library.h"
#include "lib/x509/x509_cert.h"

namespace test {

using namespace tul;

namespace {

Ref<ISlot> FirstSlot() {
    InitializeLibrary();
    const Ref<PCSCSystem> system = PCSCSystem::Create(/*noMonitor=*/true);
    system->Refresh();
    return system->GetSlot(0)->Clone();
}

}  // namespace

std::unique_ptr<ISCardOS> OpenAnyCardOS() {
    return FirstSlot()->CreateCardOS();
}

std::unique_ptr<IToken> OpenAnyToken() {
    return FirstSlot()->CreateToken();
}

void InstallJavaPKCS15() {
    OpenCardOS<JavaCardOS>()->Install_PKCS15({.cardPin = ManagerCardPin(),
                                              .soPin = Blob(kSoPin),
                                              .userPin = Blob(kUserPin),
                                              .label = "Demo card",
                                              .memorySize = 32768});
}

Blob SelfSignedCertificate(const IKey& key, std::string_view commonName) {
    const std::string name = "cn=" + std::string(commonName);
    const auto* onCard = dynamic_cast<const ITokenKey*>(&key);
    const auto signer = key.Clone();
    signer->SetParam(KeyParam::Hash, "SHA256");

    X509Cert certificate;
    certificate.SetParam(CertParam::Subject, name);
    certificate.SetParam(CertParam::Issuer, name);
    certificate.SetPublicKey(onCard ? *onCard->GetPublicKey() : key);
    certificate.Sign(*signer);
    return certificate.Export();
}

void AddDemoKey(PKCS15Token& token) {
    const Blob iD{0x01};
    AttributeList name;
    name.SetAttribute(CKA_LABEL, Blob(kDemoKeyLabel));
    name.SetAttribute(CKA_ID, iD);

    token.VerifyUserPin(Blob(kUserPin));
    token.GenerateKeyPair(name, name, std::min<size_t>(2048, token.GetCardOS().GetRSAKeySizeRange().max));
    token.WriteCertificate(SelfSignedCertificate(*token.FindTokenKey(iD), kDemoKeyLabel), iD, Blob(kDemoKeyLabel));
}

}  // namespace test
