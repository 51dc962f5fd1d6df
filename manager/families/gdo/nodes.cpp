#include "manager/families/gdo/nodes.h"

#include "lib/core/exceptions.h"
#include "lib/core/text.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

namespace gdo = tul::gdo;
using tul::KeyParam;

tul::M4SiemensProfile& ProfileOf(const tzToken& token) {
    return dynamic_cast<tul::M4SiemensProfile&>(token.GetCardToken());
}

/// The object in use that holds the certificate, or null.
tul::GDOBaseObject* FindCertificateObject(tul::M4SiemensProfile& profile, const Blob& certificate) {
    const tul::GDOObjectSequence* certificates = profile.FindSequence(gdo::kCertificates);
    for (size_t i = 0; certificates && i < certificates->GetCount(); ++i) {
        tul::GDOBaseObject& object = certificates->GetGDOObject(i);
        if (object.IsInUse() && profile.ReadCertificate(object) == certificate) return &object;
    }
    return nullptr;
}

tul::M4SiemensKey& KeyOf(const tzToken& token, size_t keyIndex) {
    return dynamic_cast<tul::M4SiemensKey&>(ProfileOf(token).GetTokenKey(keyIndex));
}

/// A relabelling changes the row "Label" of the key nodes.
std::function<std::string()> LabelReader(const tul::GDOBaseObject& object) {
    return [&object] { return std::string(tul::AsText(object.GetAttributeHex(gdo::kLabelType))); };
}

std::string IdText(const tul::GDOBaseObject& object) {
    return BlobToDisplayText(object.GetAttributeHex(gdo::kIdType));
}

}  // namespace

M4SiemensCertificate::M4SiemensCertificate(tzToken& token, size_t index, bool inContainer)
    : CertificateNode(token, token.GetCardToken().GetCertificate(index).value) {
    const tul::GDOBaseObject* object = FindCertificateObject(ProfileOf(token), GetValue());
    SetParam("Label", object ? LabelReader(*object)() : "");
    SetParam("ID", object ? IdText(*object) : BlobToDisplayText({}));
    AddCertificateParams();
    AddPlaceCommands(inContainer);
}

void M4SiemensCertificate::DeleteObject() {
    tul::M4SiemensProfile& profile = ProfileOf(*GetToken());
    GetToken()->RequireCachedPin();
    tul::GDOBaseObject* object = FindCertificateObject(profile, GetValue());
    if (!object) throw tul::SmartcardException("certificate not found", "M4SiemensCertificate::DeleteObject");
    profile.DeleteObjectFile(*object);
}

M4SiemensPrivateKey::M4SiemensPrivateKey(tzToken& token, size_t keyIndex)
    : KeyNode(token, TypeName::PrivateKey), key_(KeyOf(token, keyIndex)) {
    SetLiveParam("Label", LabelReader(*key_.GetObject()));
    SetParam("ID", IdText(*key_.GetObject()));
    SetParam("Key usage", KeyUsageText(key_.GetParam(KeyParam::Usage)));
    SetParam("Key size", KeySizeText(key_.GetParam(KeyParam::KeySize)));
    SetMenus(PublicKeyMenu());
    Enable({Command::RequestCertificate, Command::CreateSelfSignedCertificate}, When::LoggedIn);
}

void M4SiemensPrivateKey::DeleteObject() {
    GetToken()->RequireCachedPin();
    ProfileOf(*GetToken()).DeleteKey(key_);
}

M4SiemensPublicKey::M4SiemensPublicKey(tzToken& token, size_t keyIndex) : KeyNode(token, TypeName::PublicKey) {
    const tul::M4SiemensKey& key = KeyOf(token, keyIndex);
    SetLiveParam("Label", LabelReader(*key.GetObject()));
    SetParam("ID", IdText(*key.GetObject()));
    const tul::IKey* publicKey = key.GetPublicKey();
    if (!publicKey) throw tul::InvalidKeyException("no public key", "M4SiemensPublicKey");
    AddRsaParams(*publicKey);
}

M4SiemensContainer::M4SiemensContainer(tzToken& token, size_t keyIndex)
    : GenericContainer(token, keyIndex), identifier_(Key().GetKeyReference()) {
    const std::string name = BlobToDisplayText(identifier_);
    SetLabel("Container: " + name);
    SetParam("Label", name);
    SetMenus({{Command::ChangeContainerLabel, "Change Container Label"}, {Command::Delete, "&Delete Container"}});
    Enable({Command::ChangeContainerLabel, Command::Delete}, When::LoggedIn);
}

tul::M4SiemensProfile& M4SiemensContainer::Profile() const {
    return ProfileOf(*GetToken());
}

tul::M4SiemensKey& M4SiemensContainer::Key() const {
    return KeyOf(*GetToken(), keyIndex_);
}

void M4SiemensContainer::CreatePublicNodes(std::optional<size_t> certificateIndex) {
    TryToCreate<M4SiemensPublicKey>(GetPair().publicKey, *GetToken(), keyIndex_);
    if (certificateIndex) {
        TryToCreate<M4SiemensCertificate>(GetPair().certificate, *GetToken(), *certificateIndex, true);
    }
}

void M4SiemensContainer::CreatePrivateKeyNodes() {
    TryToCreate<M4SiemensPrivateKey>(GetPair().privateKey, *GetToken(), keyIndex_);
}

bool M4SiemensContainer::ChangeLabel(const Blob& label) {
    return Attempt([&] {
        GetToken()->RequireCachedPin();
        tul::M4SiemensKey& key = Key();
        Profile().RelabelKeyObject(*key.GetObject(), label, key.GetKeyReference());
    });
}

bool M4SiemensContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) {
    return Attempt([&] {
        GetToken()->RequireCachedPin();
        tul::M4SiemensKey& key = Key();
        tul::M4SiemensProfile::RequireSameKey(certificate, key);
        const char* label = origin == CertificateOrigin::SelfSigned ? "Self signed Certificate" : "user certificate";
        Profile().StoreCertificate(certificate, Blob(Translate(label)), key.GetKeyReference());
        TryToCreate<M4SiemensCertificate>(pair.certificate, *GetToken(), Profile().GetCertificateCount() - 1, true);
    });
}

}  // namespace manager
