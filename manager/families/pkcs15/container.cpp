#include "manager/families/pkcs15/container.h"

#include "lib/cards/encoding/card_values.h"
#include "lib/core/text.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "manager/families/pkcs15/token.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using Card = tul::PKCS15Token;

CertificateObject FindCertificate(const Card& card, const Blob& iD) {
    for (size_t i = 0; i < card.GetPKCS15CertObjCount(); ++i) {
        if (CertificateObject object = card.GetPKCS15CertObj(i); object->iD == iD) return object;
    }
    return nullptr;
}

/// The iD alone is not enough: applications may give several pairs the same one.
KeyObject FindPublicHalf(Card& card, const tul::PKCS15PrivateKeyObject& key) {
    for (size_t i = 0; i < card.GetPKCS15PuKeyObjCount(); ++i) {
        KeyObject half = card.GetPKCS15PuKeyObj(i);
        if (half->iD == key.iD && card.FindKeyOfEntry(*half) == card.FindKeyOfEntry(key)) return half;
    }
    return nullptr;
}

}  // namespace

PKCS15Container::PKCS15Container(PKCS15GenToken& token, KeyObject key)
    : ContainerNode(token), token_(token), key_(std::move(key)) {
    key_->label.empty() ? SetName(key_->iD, BlobToDisplayText(key_->iD)) : SetName(key_->label);
    SetMenus({{Command::ChangeContainerLabel, "Change Container Label"}, {Command::Delete, "&Delete Container"}});
    Enable({Command::ChangeContainerLabel, Command::Delete}, When::LoggedIn);
}

void PKCS15Container::SetName(const Blob& name, std::string text) {
    name_ = name;
    labelText_ = std::move(text);
    SetLabel(Translate("Container: ") + labelText_);
}

void PKCS15Container::SetName(const Blob& name) {
    SetName(name, tul::CardTextToUtf8(name));
}

void PKCS15Container::LinkCertificate(const Blob& written) {
    Card& card = *token_.GetProfile();
    const CertificateObject object = FindCertificate(card, key_->iD);
    if (!object) return;
    TryToCreate<PKCS15Certificate>(GetPair().certificate, token_, object, true, written);
    tul::PKCS15TokenKey* key = card.FindTokenKey(key_->iD);
    if (key && key->GetCertificatePath().empty()) key->SetCertificatePath(object->valuePath());
}

void PKCS15Container::ReadKeyObjects(const Blob& written) {
    LinkCertificate(written);
    const KeyObject publicKey = FindPublicHalf(*token_.GetProfile(), *key_);
    if (publicKey) TryToCreate<PKCS15PublicKey>(GetPair().publicKey, token_, publicKey);
    NameByPartners(publicKey != nullptr);
}

void PKCS15Container::NameByPartners(bool hasPublicHalf) {
    if (hasPublicHalf && tul::IsPrintableBlob(key_->iD)) {
        SetName(key_->iD);
    } else if (const auto& certificate = GetPair().certificate) {
        SetName(Card::HashToHexID(certificate->GetValue()));
    }
}

void PKCS15Container::CreatePrivateKeyNodes() {
    TryToCreate<PKCS15PrivateKey>(GetPair().privateKey, token_, key_);
}

bool PKCS15Container::ChangeLabel(const Blob& label) {
    return Attempt([&] {
        token_.RequireCachedPin();
        token_.GetProfile()->ChangePrivKeyLabel(key_->iD, label);
        token_.GetProfile()->ChangePubKeyLabel(key_->iD, label);
        SetName(label);
    });
}

bool PKCS15Container::DeleteCertificate(KeyPair& pair) {
    if (!pair.certificate) return true;
    auto& node = static_cast<PKCS15Certificate&>(*pair.certificate);
    DeletedCertificate old{node.GetValue(), node.GetCertificateObject().label};
    if (!ContainerNode::DeleteCertificate(pair)) return false;
    deleted_ = std::move(old);
    return true;
}

void PKCS15Container::Store(KeyPair& pair, const Blob& certificate, const Blob& label) {
    pair.certificate = std::make_unique<PKCS15Certificate>(
        token_, StoreCertificate(token_, certificate, key_->iD, label), true, certificate);
    // A container named by its certificate takes the new one's name, as the card read anew names it.
    NameByPartners(FindPublicHalf(*token_.GetProfile(), *key_) != nullptr);
}

bool PKCS15Container::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    const DeletedCertificate old = std::exchange(deleted_, {});
    if (Attempt([&] { Store(pair, certificate, Blob()); })) return true;

    const std::string reason = GetErrorText();
    if (!old.value.empty()) Attempt([&] { Store(pair, old.value, old.label); });
    return Fail(reason);
}

}  // namespace manager
