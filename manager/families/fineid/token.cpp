/*
 * Presents a FINEID card's certificates and containers in the tree and writes certificates to the
 * card. Certificates of the keys belong to containers, while trusted ones are listed on the token
 * itself. Both ways of writing require the cached PIN first, then update the card, and only then
 * the nodes, so the tree does not show a certificate that the card has refused.
 */
#include "manager/families/fineid/token.h"

#include "manager/certificates/certificate.h"

namespace manager {
namespace {

std::string CertificateLabel(const std::string& keyLabel) {
    // The label is cut at the first "key" and what follows is dropped: "signature key" becomes
    // "signature certificate". Without that word, "Card" becomes "Card certificate".
    const size_t word = keyLabel.find("key");
    return (word == std::string::npos ? keyLabel + ' ' : keyLabel.substr(0, word)) + "certificate";
}

}  // namespace

FinEidToken::FinEidToken(std::unique_ptr<tul::IToken> cardToken) : PKCS15JCOPtzToken(std::move(cardToken)) {
    GetCardTokenAs<tul::FinEIDToken>();
    Enable({Command::ImportPKCS12, Command::GenerateKeyPair, Command::DeleteAll}, When::Never);
    Enable({Command::CreateTokenProfile}, When::Always);
}

PKCS15Container* FinEidToken::AddContainer(KeyObject key) {
    return Add<FinEidContainer>(*this, std::move(key));
}

bool FinEidToken::ReadCertificates() {
    PKCS15GenToken::ReadCertificates();
    return Attempt([this] {
        const tul::FinEIDToken& card = *GetProfile();
        for (size_t i = 0; i < card.GetPKCS15TrustedCertObjCount(); ++i) {
            Add<PKCS15Certificate>(*this, card.GetPKCS15TrustedCertObj(i), false);
        }
    });
}

CertificateNode* FinEidToken::AddCertificate(const Blob& certificate) {
    return Attempt([&] {
        // A self-signed certificate is stored under the root authority's label and usage, any
        // other under the issuing authority's.
        const tul::fineid::AuthorityCertificate& authority =
            zrCert(certificate).IsSelfSigned() ? tul::fineid::kRootAuthority : tul::fineid::kIssuingAuthority;
        tul::CertificateInfoRecord record;
        record.label = std::string(authority.label);
        record.id = {authority.iD};
        record.usage = authority.usage;
        RequireCachedPin();
        const CertificateObject object = GetProfile()->WriteCertificate(record, certificate);

        // The card token may return an object that a node already shows. Comparing addresses finds
        // that node, which takes the new content, so no second node appears for the same object.
        for (const auto& listed : GetCertificates()) {
            auto* node = static_cast<PKCS15Certificate*>(listed.get());
            if (&node->GetCertificateObject() != object.get()) continue;
            node->Read(certificate);
            return node;
        }
        return Add<PKCS15Certificate>(*this, object, false, certificate);
    });
}

FinEidContainer::FinEidContainer(FinEidToken& token, KeyObject key)
    : PKCS15Container(token, std::move(key)), card_(*token.GetProfile()) {
    Enable({Command::ChangeContainerLabel, Command::Delete}, When::Never);
}

void FinEidContainer::ReadKeyObjects(const Blob& written) {
    LinkCertificate(written);
    TryToCreate<PKCS15PublicKey>(GetPair().publicKey, token_, key_);
}

bool FinEidContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    return Attempt([&] {
        token_.RequireCachedPin();
        // An existing certificate is updated through its own object and its node is kept.
        // Otherwise a new record is written, labelled after the key, and the node is made only
        // once the card has accepted it.
        if (auto* node = static_cast<PKCS15Certificate*>(pair.certificate.get())) {
            card_.UpdateCertificateEntry(node->GetCertificateObject(), certificate, nullptr);
            return node->Read(certificate);
        }
        tul::CertificateInfoRecord record;
        record.label = CertificateLabel(GetLabelText());
        record.id = key_->iD;
        pair.certificate =
            std::make_unique<PKCS15Certificate>(token_, card_.WriteCertificate(record, certificate), true, certificate);
    });
}

}  // namespace manager
