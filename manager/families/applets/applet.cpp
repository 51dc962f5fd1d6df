/*
 * Builds the tree of an applet card from the answers that a family's token gives through its
 * virtual methods. ReadContainers makes a container for each key of the family, and the container
 * asks the token for its name, public key and certificate; private key nodes follow in a separate
 * call. Certificates without a container and data objects go into folders. Nodes hold references
 * to the token and its keys, so both must outlive them.
 */
#include "manager/families/applets/applet.h"

#include "lib/cards/token/scard_token.h"
#include "lib/core/conversions.h"
#include "manager/libext/display_text.h"

namespace manager {

using tul::blob2hex;
using tul::blob2string;

// Only a reference to the shape is kept, so it must live as long as the token, as the families'
// constants do.
AppletToken::AppletToken(std::unique_ptr<tul::IToken> cardToken, const AppletShape& shape)
    : tzToken(std::move(cardToken)), shape_(shape) {
    SetParam("Label", GetCardToken().GetProfileName());
    SetParam("Serial Number", blob2hex(GetCardToken().GetSerialNumber()));
    // GemSafe fixes its limits in the shape; ActivIdentity leaves them empty, and only then must
    // the library token be an SCardToken.
    if (shape.userPinLimits) {
        userPinLimits_ = *shape.userPinLimits;
    } else {
        const tul::SizeRange card = GetCardTokenAs<tul::SCardToken>().GetUserPinLengths();
        userPinLimits_ = {card.min, card.max};
    }
    SetParam("Maximum User PIN Length", std::to_string(userPinLimits_.maximum));
    SetParam("Minimum User PIN Length", std::to_string(userPinLimits_.minimum));

    EnablePinAndInfoCommands();
    // Follows the enabling above, so that a refusal has the last word on a command that both
    // touch.
    DisableRefusedCommands(shape.refusedCalls);
}

bool AppletToken::ReadContainers() {
    return Attempt([this] {
        for (size_t i = 0; i < GetCardToken().GetTokenKeyCount(); ++i) {
            tul::IKey& key = GetCardToken().GetTokenKey(i);
            // The filter admits only the family's key class, which is what lets FamilyKey cast
            // these keys later without std::bad_cast.
            if (IsContainerKey(key)) Add<AppletContainer>(*this, dynamic_cast<tul::TokenKey&>(key));
        }
    });
}

bool AppletToken::ReadCertificates() {
    return Attempt([this] {
        for (const AppletCertificateFacts& facts : ReadFolderCertificates()) {
            // `false` marks a certificate without a container, which gets no entry for registering
            // it.
            Add<AppletCertificate>(*this, facts, false);
        }
        if (!certificateFolder_) {
            certificateFolder_ = std::make_unique<FolderNode>(*this, TypeName::CertificateFolder, "Certificates");
        }
    });
}

bool AppletToken::ReadDataObjects() {
    return Attempt([this] {
        AddDataObjects();
        if (!dataFolder_) dataFolder_ = std::make_unique<FolderNode>(*this, TypeName::DataFolder, "Data");
    });
}

bool AppletToken::ReadPublicNumbers(const tul::TokenKey& key, AppletPublicKeyFacts& facts) {
    // Starts as true so that an exception from GetPublicKey counts as a failed read, not as a
    // missing key. If the modulus is read and the exponent then fails, the modulus stays and the
    // result is true.
    bool hasKey = true;
    Attempt([&] {
        const tul::IKey* publicKey = key.GetPublicKey();
        hasKey = publicKey != nullptr;
        if (!hasKey) return;
        facts.modulus = publicKey->GetBlobParam(tul::KeyParam::Modulus);
        facts.exponent = publicKey->GetBlobParam(tul::KeyParam::PublicKey);
    });
    return hasKey;
}

AppletCertificate::AppletCertificate(tzToken& token, const AppletCertificateFacts& facts, bool inContainer)
    : CertificateNode(token, facts.value) {
    // The qualified call takes the base class's label and bypasses any override.
    SetParam("Label", tzObject::GetLabel());
    SetParam("ID", BlobToDisplayText(facts.identifier));
    AddCertificateParams();
    if (inContainer) {
        AddPopupEntry({Command::RegisterCertificate, "Register Certificate"});
        Enable({Command::RegisterCertificate, Command::RegisterCertificateForMachine}, When::LoggedIn);
    }
    Enable({Command::Delete}, When::Never);
}

AppletPublicKey::AppletPublicKey(AppletToken& token, const tul::TokenKey& key)
    : KeyNode(token, TypeName::PublicKey, Translate("Public key")) {
    // All four rows come from this one answer; numbers that couldn't be read are empty here.
    const AppletPublicKeyFacts facts = token.PublicKeyOf(key);
    SetParam("Label", blob2string(facts.label));
    SetParam("ID", BlobToDisplayText(facts.identifier));
    SetParam("Modulo", blob2hex(facts.modulus));
    SetParam("Public exponent", blob2hex(facts.exponent));
}

AppletPrivateKey::AppletPrivateKey(AppletToken& token, tul::TokenKey& key)
    : KeyNode(token, TypeName::PrivateKey, Translate(token.GetShape().privateKeyLabel)), key_(key) {
    SetParam("Label", blob2string(token.PrivateKeyLabelOf(key)));
    SetParam("ID", BlobToDisplayText(key.GetKeyReference()));
    // A fixed text, not asked of the key, so a shape may set showsKeyType only if its keys are all
    // RSA.
    if (token.GetShape().showsKeyType) SetParam("Key type", "RSA");
    SetParam("Key usage", KeyUsageText(key.GetParam(tul::KeyParam::Usage)));
    SetParam("Key size", KeySizeText(key.GetParam(tul::KeyParam::KeySize)));
    SetMenus({{Command::CheckPrivateKey, "Check &Private Key"}});
    Enable({Command::RequestCertificate, Command::CheckPrivateKey}, When::LoggedIn);
}

AppletData::AppletData(tzToken& token, std::string label) : DataNode(token, std::move(label)) {
    SetMenus({{Command::ExportDataValue, "Export Data &Value"}});
    Enable({Command::UpdateData, Command::Delete}, When::Never);
}

void AppletData::RenewLogin() {
    static_cast<void>(GetToken()->VerifyCachedPin());
}

void AppletData::WriteValue(const Blob& /*value*/) {
    // UpdateData is never enabled for these nodes, so a call that still arrives is reported
    // instead of being dropped.
    throw tul::SmartcardException(kUnsupportedFunction, "AppletData::WriteValue");
}

// The token's virtual methods are called from here, so the family's token must be fully
// constructed before ReadContainers runs.
AppletContainer::AppletContainer(AppletToken& token, tul::TokenKey& key)
    : ContainerNode(token), token_(token), key_(key), name_(token.ContainerNameOf(key)) {
    SetLabel("Container: " + blob2string(name_));
    Enable({Command::Delete}, When::Never);
    TryToCreate<AppletPublicKey>(GetPairs().front().publicKey, token, key);
    // CertificateOf runs outside TryToCreate, so its exception leaves this constructor;
    // PublicKeyOf is called inside the public key node's constructor and so within TryToCreate.
    if (const std::optional<AppletCertificateFacts> certificate = token.CertificateOf(key)) {
        TryToCreate<AppletCertificate>(GetPairs().front().certificate, token, *certificate, true);
    }
}

void AppletContainer::CreatePrivateKeyNodes() {
    TryToCreate<AppletPrivateKey>(GetPairs().front().privateKey, token_, key_);
}

}  // namespace manager
