/*
 * Shows the library's keys, certificates and data objects as applet nodes, with the container
 * number as the link between a key and what belongs to it. The base class calls the overrides
 * while it builds the nodes, and they answer from the library token. Data nodes check the login at
 * each call, so the same node shows more or less as the user logs in and out.
 */
#include "manager/families/applets/activ_identity.h"

#include "lib/core/conversions.h"

namespace manager {
namespace {

constexpr char kPrivateData[] = "Private Data";

std::unique_ptr<PrivateKeyTest> TestRawKey(tul::IKey& key) {
    return std::make_unique<RawPrivateKeyTest>(key);
}

// Without fixed PIN limits here, the AppletToken constructor asks the card for them.
const AppletShape kShape{
    .profileName = ActivIdentityToken::kProfileName,
    .userPinLimits = std::nullopt,
    .refusedCalls = tul::kAIRefusedCalls,
    .privateKeyLabel = "private key",
    .showsKeyType = false,
    .privateKeyTest = &TestRawKey,
};

// The number that joins a key to its name, certificate and identifier. A key of another class ends
// in std::bad_cast.
uint8_t ContainerOf(const tul::TokenKey& key) {
    return ActivIdentityToken::FamilyKey(key).GetInfo().container;
}

}  // namespace

ActivIdentityToken::ActivIdentityToken(std::unique_ptr<tul::IToken> cardToken)
    : FamilyAppletToken(std::move(cardToken), kShape) {}

void ActivIdentityToken::AddDataObjects() {
    // The node keeps a reference to the library's object, which must therefore outlive it.
    for (const auto& data : Library().GetDataObjects()) Add<ActivIdentityData>(*this, *data);
}

Blob ActivIdentityToken::ContainerNameOf(const tul::TokenKey& key) {
    return Library().FindContainerName(ContainerOf(key));
}

std::optional<AppletCertificateFacts> ActivIdentityToken::CertificateOf(const tul::TokenKey& key) {
    for (const auto& certificate : Library().GetCertificateObjects()) {
        // The first match wins. ReadFolderCertificates takes those for which IsOnCard is false, so
        // no certificate appears both under a container and in the folder.
        if (certificate->IsOnCard() && certificate->GetContainer() == ContainerOf(key)) {
            return AppletCertificateFacts{certificate->GetValue(), certificate->GetIdentifier()};
        }
    }
    return std::nullopt;
}

std::vector<AppletCertificateFacts> ActivIdentityToken::ReadFolderCertificates() {
    std::vector<AppletCertificateFacts> certificates;
    for (const auto& certificate : Library().GetCertificateObjects()) {
        if (!certificate->IsOnCard()) certificates.push_back({certificate->GetValue(), certificate->GetIdentifier()});
    }
    return certificates;
}

Blob ActivIdentityToken::PrivateKeyLabelOf(const tul::TokenKey& key) {
    return FamilyKey(key).GetLabel();
}

AppletPublicKeyFacts ActivIdentityToken::PublicKeyOf(const tul::TokenKey& key) {
    const tul::AITokenKey& aiKey = FamilyKey(key);
    AppletPublicKeyFacts facts;
    std::optional<tul::PublicKeyInfoRecord> info;
    // Reads the information on first use and then keeps it, so a key whose numbers, identifier and
    // label come from elsewhere never causes this read.
    const auto readInfo = [&]() -> const tul::PublicKeyInfoRecord& {
        if (!info) info = aiKey.GetPublicKeyInfo();
        return *info;
    };
    // The fallback is only for a key without a public key object. If reading that object fails,
    // the result is still true and the numbers are left as they are.
    if (!ReadPublicNumbers(key, facts)) {
        facts.modulus = readInfo().attributes.GetAttribute(CKA_MODULUS);
        facts.exponent = readInfo().attributes.GetAttribute(CKA_PUBLIC_EXPONENT);
    }
    facts.identifier = Library().GetContainerId(ContainerOf(key));
    // The container's own identifier goes first; this may be the first use of readInfo, which then
    // also makes its label available below.
    if (facts.identifier.empty()) facts.identifier = readInfo().id;
    facts.label = Library().GetContainerLabel(ContainerOf(key));
    // The label of the public key's information only if that has been read for the numbers or the identifier.
    if (facts.label.empty() && info) facts.label = Blob(info->label);
    return facts;
}

ActivIdentityData::ActivIdentityData(tzToken& token, tul::AIData& data) : AppletData(token), data_(data) {}

std::string ActivIdentityData::GetLabel() {
    // The hidden case is decided first, so the object's information isn't asked for before login.
    return IsHidden() ? kPrivateData : Attempt([this] { return data_.GetDataInfo().label; });
}

std::vector<Param> ActivIdentityData::GetParams() {
    // Returns before the stored rows are touched: rows set during an earlier login stay in the
    // node but are not handed out after logout.
    if (IsHidden()) return {{"Label", kPrivateData}};
    const tul::DataInfoRecord info = Attempt([this] { return data_.GetDataInfo(); });
    SetParam("Label", info.label);
    SetParam("Application", info.application);
    return DataNode::GetParams();
}

}  // namespace manager
