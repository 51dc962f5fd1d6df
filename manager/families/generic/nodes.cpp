#include "manager/families/generic/nodes.h"

#include "lib/cards/token/token_key.h"

namespace manager {
namespace {

using tul::KeyKind;
using tul::KeyParam;

std::string Numbered(const std::string& name, size_t index) {
    return name + ' ' + std::to_string(index + 1);
}

KeyKind KindOf(const tul::IKey& key) {
    return static_cast<KeyKind>(key.GetParam(KeyParam::Kind));
}

std::string KeyTypeText(KeyKind kind) {
    if (kind == KeyKind::Private) return "RSA";
    if (kind == KeyKind::PrivateEC) return "ECDSA";
    return kind == KeyKind::PrivateECDH ? "ECDH" : Translate("Unknown");
}

}  // namespace

GenericCertificate::GenericCertificate(tzToken& token, const tul::CertificateEntry& entry, bool inContainer)
    : CertificateNode(token, entry.value) {
    SetParam("Label", inContainer ? Translate("user certificate") : tzObject::GetLabel());
    AddCertificateParams();
    SetParam("Usage", KeyUsageText(entry.kind));
}

GenericPrivateKey::GenericPrivateKey(tzToken& token, size_t keyIndex, bool offersKeyCommands)
    : KeyNode(token, TypeName::PrivateKey, Numbered("private key", keyIndex)),
      key_(token.GetCardToken().GetTokenKey(keyIndex)) {
    if (!dynamic_cast<tul::TokenKey*>(&key_)) throw tul::InvalidKeyException("no token key", "GenericPrivateKey");
    SetParam("Label", tzObject::GetLabel());
    SetParam("Key type", KeyTypeText(KindOf(key_)));
    SetParam("Key usage", KeyUsageText(key_.GetParam(KeyParam::Usage)));
    SetParam("Key size", KeySizeText(key_.GetParam(KeyParam::KeySize)));
    SetMenus(PrivateKeyMenu());
    Enable({Command::RequestCertificate, Command::CreateSelfSignedCertificate, Command::CheckPrivateKey},
           offersKeyCommands ? When::Always : When::Never);
}

GenericPublicKey::GenericPublicKey(tzToken& token, size_t keyIndex)
    : KeyNode(token, TypeName::PublicKey, Numbered("public key", keyIndex)) {
    SetParam("Label", tzObject::GetLabel());
    const tul::IKey& key = token.GetCardToken().GetTokenKey(keyIndex);
    const auto* tokenKey = dynamic_cast<const tul::TokenKey*>(&key);
    const tul::IKey* publicKey = tokenKey ? tokenKey->GetPublicKey() : nullptr;

    const KeyKind kind = KindOf(key);
    if (kind == KeyKind::Private && publicKey) AddRsaParams(*publicKey);
    if (kind == KeyKind::PrivateEC || kind == KeyKind::PrivateECDH) {
        SetParam("Key type", "ECC");
        if (publicKey) AddEcParams(*publicKey);
    }
}

GenericSecretKey::GenericSecretKey(tzToken& token, size_t keyIndex)
    : KeyNode(token, TypeName::SecretKey, Numbered("secret key", keyIndex)) {
    const tul::IKey& key = token.GetCardToken().GetTokenKey(keyIndex);
    SetParam("Label", tzObject::GetLabel());
    SetParam("Algorithm", Attempt([&] { return key.GetTextParam(KeyParam::Cipher); }));
    SetParam("Key size", Attempt([&] { return KeySizeText(key.GetParam(KeyParam::KeySize) * 8); }));
}

GenericContainer::GenericContainer(tzToken& token, size_t keyIndex, bool offersKeyCommands)
    : ContainerNode(token, Numbered("Container", keyIndex)),
      keyIndex_(keyIndex),
      offersKeyCommands_(offersKeyCommands) {}

void GenericContainer::CreatePublicNodes(std::optional<size_t> certificateIndex) {
    TryToCreate<GenericPublicKey>(GetPair().publicKey, *GetToken(), keyIndex_);
    if (certificateIndex) TryToCreate<GenericCertificate>(GetPair().certificate, *GetToken(), *certificateIndex, true);
}

void GenericContainer::CreatePrivateKeyNodes() {
    TryToCreate<GenericPrivateKey>(GetPair().privateKey, *GetToken(), keyIndex_, offersKeyCommands_);
}

}  // namespace manager
