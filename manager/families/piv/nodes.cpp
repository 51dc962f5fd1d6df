/*
 * Makes the tree nodes of a PIV card: containers with their keys and certificates, data objects
 * and secret keys. A container holds a reference to its library key and creates the other nodes of
 * the pair from it; the public key and certificate come through LinkObjects, the private key
 * through CreatePrivateKeyNodes. Writes go through PIVtzToken::Administer, so the administration
 * key must have been set with UseAdminKey.
 */
#include "manager/families/piv/nodes.h"

#include "lib/core/conversions.h"
#include "manager/families/piv/token.h"
#include "manager/libext/display_text.h"

namespace manager {

using tul::blob2string;
using tul::KeyParam;

PIVCertificate::PIVCertificate(tzToken& token, Blob value) : CertificateNode(token, std::move(value)) {
    SetParam("Label", Translate("user certificate"));
    AddCertificateParams();
    AddPopupEntry({Command::RegisterCertificate, "Register Certificate"});
}

PIVPrivateKey::PIVPrivateKey(tzToken& token, tul::PIVTokenKey& key)
    : KeyNode(token, TypeName::PrivateKey, blob2string(key.GetLabel())), key_(key) {
    SetParam("Label", tzObject::GetLabel());
    SetParam("Key type", "RSA");
    // A card that fails here costs the node its size or ID, not its existence. If the size cannot
    // be read, the ID is left out as well.
    Attempt([this] {
        SetParam("Key size", KeySizeText(key_.GetParam(KeyParam::KeySize)));
        SetParam("ID", BlobToDisplayText(key_.GetKeyReference()));
    });
    SetMenus(PrivateKeyMenu());
    Enable({Command::RequestCertificate, Command::CreateSelfSignedCertificate, Command::CheckPrivateKey}, When::Always);
}

PIVPublicKey::PIVPublicKey(tzToken& token, const tul::PIVTokenKey& key)
    : KeyNode(token, TypeName::PublicKey, "public " + blob2string(key.GetLabel())) {
    SetParam("Label", tzObject::GetLabel());
    // Without a public key the node shows its label alone.
    if (const tul::IKey* publicKey = key.GetPublicKey()) AddRsaParams(*publicKey);
}

PIVSecretKey::PIVSecretKey(tzToken& token, tul::BlockCipherTokenKey& key)
    : KeyNode(token, TypeName::SecretKey, key.GetTextParam(KeyParam::Cipher)), key_(key) {
    SetParam("Label", blob2string(key.GetInfoLabel()));
    SetParam("Algorithm", tzObject::GetLabel());
    // A cipher key gives its size in bytes, so 24 is shown as 192 bits. The RSA size above is in
    // bits already.
    SetParam("Key size", KeySizeText(key.GetParam(KeyParam::KeySize) * 8));
}

PIVContainer::PIVContainer(PIVtzToken& token, tul::PIVTokenKey& key, size_t keyIndex)
    : GenericContainer(token, keyIndex), piv_(token), key_(key) {
    SetLabel("Container " + blob2string(key.GetLabel()));
}

void PIVContainer::CreatePublicKeyNode() {
    TryToCreate<PIVPublicKey>(GetPair().publicKey, *GetToken(), key_);
}

void PIVContainer::LinkObjects() {
    CreatePublicKeyNode();
    const Blob certificate = key_.GetCertificate();
    // An empty value means that the slot has no certificate, so no node is made.
    if (!certificate.empty()) TryToCreate<PIVCertificate>(GetPair().certificate, *GetToken(), certificate);
}

void PIVContainer::CreatePrivateKeyNodes() {
    TryToCreate<PIVPrivateKey>(GetPair().privateKey, *GetToken(), key_);
}

bool PIVContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    return Attempt([&] {
        // The key argument is ignored because UseAdminKey has already given the key to the library
        // token. The node is replaced after the write: if the card refuses, the exception skips
        // the next line and the pair keeps its old certificate.
        piv_.Administer([&](const Blob&) { piv_.GetProfile()->WriteCertificate(certificate, &key_); });
        pair.certificate = std::make_unique<PIVCertificate>(*GetToken(), certificate);
    });
}

PIVData::PIVData(PIVtzToken& token, uint8_t object)
    : DataNode(token, std::string(tul::PIVToken::GetDataObjectName(object))), piv_(token), object_(object) {
    SetParam("Label", tzObject::GetLabel());
    SetMenus({{Command::UpdateData, "&Update Data"}, {Command::ExportDataValue, "Export Data &Value"}});
    // Overrides what the base class may allow, as a PIV card deletes nothing.
    Enable({Command::Delete}, When::Never);
    KeepPrivateValueAfterLogout();
}

void PIVData::RenewLogin() {
    static_cast<void>(GetToken()->VerifyCachedPin());
}

Blob PIVData::ReadValue() {
    return piv_.GetProfile()->ReadDataObject(object_);
}

void PIVData::WriteValue(const Blob& value) {
    // Unlike the certificate write, this call takes the administration key as an argument, decoded
    // by Administer.
    piv_.Administer([&](const Blob& key) { piv_.GetProfile()->WriteDataObjectContent(key, object_, value); });
}

}  // namespace manager
