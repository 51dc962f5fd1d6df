#include "pkcs11/families/gdo/m4_siemens_objects.h"

#include "lib/core/exceptions.h"

namespace PKCS11 {
namespace {

namespace gdo = tul::gdo;

uint8_t UsageOf(const tul::GDOBaseObject& object) {
    const Blob usage = object.GetAttribute(gdo::kUsage);
    return usage.empty() ? 0 : usage[0];
}

}  // namespace

template <class Base>
void M4SiemensObject<Base>::loadAttributes() {
    this->setLabel(object_.GetAttributeHex(gdo::kLabelType));
    this->setBytes(CKA_ID, object_.GetAttributeHex(gdo::kIdType));
}

M4SiemensPrivateKey::M4SiemensPrivateKey(M4SiemensToken& token, const tul::M4SiemensKey& key)
    : M4SiemensObject(token, *key.GetObject(), key.Clone()) {}

bool M4SiemensPrivateKey::getSign() {
    setSign(UsageOf(object_) & tul::key_usage::Sign);
    return M4SiemensObject::getSign();
}

bool M4SiemensPrivateKey::getDecrypt() {
    setDecrypt(UsageOf(object_) & tul::key_usage::Decrypt);
    return M4SiemensObject::getDecrypt();
}

void M4SiemensPrivateKey::writeBack(Template) {
    getProfile().RelabelKeyObject(object_, getLabel(), getId());
}

void M4SiemensPrivateKey::erase() {
    getProfile().DeleteKey(requireKey());
}

M4SiemensPublicKey::M4SiemensPublicKey(M4SiemensToken& token, const tul::M4SiemensKey& key)
    : M4SiemensObject(token, *key.GetObject()), cardKey_(key), usage_(UsageOf(*key.GetObject())) {
    setVerify(usage_ & tul::key_usage::Sign);
    setEncrypt(usage_ & tul::key_usage::Decrypt);
}

std::unique_ptr<tul::IKey> M4SiemensPublicKey::bindKey() {
    // A card that fails the read is told at each attribute read until it gives the half; a card that holds no
    // readable half leaves the object without a key.
    return LibraryErrorsAs(CKR_DEVICE_ERROR, "M4SiemensPublicKey::bindKey",
                           [&] { return CopyOf(cardKey_.GetPublicKey()); });
}

void M4SiemensPublicKey::writeBack(Template) {
    getProfile().RelabelKeyObject(object_, getLabel(), getId());
}

bool M4SiemensPublicKey::isOnToken() {
    const uint8_t state = object_.State();
    return state == gdo::kFilled || state == gdo::kPublicOnly;
}

void M4SiemensPublicKey::erase() {
    const uint8_t state = object_.State();
    // The deletion of the private key took the public key with it.
    if (state == gdo::kFreed) return;
    if (state != gdo::kFilled && state != gdo::kPublicOnly) throw PKCS11Exception(CKR_DEVICE_ERROR);
    getProfile().SetObjectState(object_, state == gdo::kFilled ? gdo::kPrivateOnly : gdo::kFreed);
}

void M4SiemensCertificate::authorizeChange(Template change) {
    M4SiemensObject::authorizeChange(change);
    if (TemplateFind(CKA_VALUE, change)) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
}

void M4SiemensCertificate::writeBack(Template) {
    getProfile().RelabelCertificateObject(object_, getLabel(), getBytes(CKA_ID));
}

bool M4SiemensMechanismGenerateKeyPair::isForCard(Template publicTemplate, Template privateTemplate) const {
    const bool inPublic = TemplateFind(CKA_TOKEN, publicTemplate) != nullptr;
    return TemplateIsTrue(CKA_TOKEN, inPublic ? publicTemplate : privateTemplate);
}

KeyPair M4SiemensMechanismGenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE, Template publicTemplate,
                                                          Template privateTemplate) {
    token_.ensureUserLogin();
    // The card makes keys of one size, whatever the command asks for.
    if (RequestedModulusBits(publicTemplate, privateTemplate) != tul::M4SiemensProfile::kKeyBits) {
        throw PKCS11Exception(CKR_KEY_SIZE_RANGE);
    }
    tul::M4SiemensProfile& card = token_.getProfile();
    const auto either = [&](CK_ATTRIBUTE_TYPE type) {
        return TemplateGetBlob(type, privateTemplate).value_or(TemplateGetBlob(type, publicTemplate).value_or(Blob()));
    };
    // The pair is listed with the caller's label and CKA_ID in the one write, so that a card that fails it keeps no
    // pair that the session does not show.
    tul::RSAObject& object = card.GenerateKeyObject(either(CKA_LABEL), either(CKA_ID));
    const tul::M4SiemensKey& key = token_.registerKey(object);
    return {std::make_unique<M4SiemensPublicKey>(token_, key), std::make_unique<M4SiemensPrivateKey>(token_, key)};
}

}  // namespace PKCS11
