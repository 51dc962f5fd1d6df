#include "manager/families/gdo/nodes.h"

#include "lib/core/exceptions.h"

namespace manager {
namespace {

namespace gdo = tul::gdo;

tul::M4SiemensProfile& ProfileOf(tzObject& node) {
    return dynamic_cast<tul::M4SiemensProfile&>(node.GetToken()->GetCardToken());
}

}  // namespace

void M4SiemensCertificate::DeleteObject() {
    tul::M4SiemensProfile& profile = ProfileOf(*this);
    GetToken()->RequireCachedPin();
    const tul::GDOObjectSequence* certificates = profile.FindSequence(gdo::kCertificates);
    for (size_t i = 0; certificates && i < certificates->GetCount(); ++i) {
        tul::GDOBaseObject& object = certificates->GetGDOObject(i);
        if (object.IsInUse() && profile.ReadCertificate(object) == GetValue()) return profile.DeleteObjectFile(object);
    }
    throw tul::SmartcardException("certificate not found", "M4SiemensCertificate::DeleteObject");
}

void M4SiemensPrivateKey::DeleteObject() {
    GetToken()->RequireCachedPin();
    ProfileOf(*this).DeleteKey(*GetTokenKey());
}

M4SiemensContainer::M4SiemensContainer(tzToken& token, size_t keyIndex) : GenericContainer(token, keyIndex) {
    ShowLabel(Key().GetObject()->GetAttributeHex(gdo::kLabelType));
    SetMenus({{Command::ChangeContainerLabel, "Change Container Label"}, {Command::Delete, "&Delete Container"}});
    Enable({Command::ChangeContainerLabel, Command::Delete}, When::LoggedIn);
}

void M4SiemensContainer::ShowLabel(const Blob& label) {
    const std::string text(tul::AsText(label));
    SetLabel("Container: " + text);
    SetParam("Label", text);
}

tul::M4SiemensProfile& M4SiemensContainer::Profile() const {
    return dynamic_cast<tul::M4SiemensProfile&>(GetToken()->GetCardToken());
}

tul::M4SiemensKey& M4SiemensContainer::Key() const {
    return dynamic_cast<tul::M4SiemensKey&>(Profile().GetTokenKey(keyIndex_));
}

void M4SiemensContainer::CreatePublicNodes(std::optional<size_t> certificateIndex) {
    TryToCreate<GenericPublicKey>(GetPair().publicKey, *GetToken(), keyIndex_);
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
        ShowLabel(label);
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
