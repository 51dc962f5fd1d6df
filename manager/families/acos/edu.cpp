#include "manager/families/acos/edu.h"

#include "lib/cards/token/token_key.h"

namespace manager {
namespace {

constexpr std::string_view kAreaLabels[tul::ACOSeduProfile::kDataKinds] = {"EF_ZMR", "EF_Admin", "EF_User"};
constexpr char kApplication[] = "EDU.CARD Application";
/// The library numbers the keys 1 and 2, as their slots.
constexpr int32_t kFirstKey = 1;
constexpr size_t kUserPinMaximum = 8;

}  // namespace

ACOSeduToken::ACOSeduToken(std::unique_ptr<tul::IToken> cardToken) : GenericToken(std::move(cardToken)) {
    secretKeyFolder_.reset();
    SetParam("File system capacity", std::to_string(GetEduProfile().GetCapacity()));
    SetParam("Free Card Memory (in Bytes)", std::to_string(GetEduProfile().GetFree()));
    userPinLimits_.maximum = kUserPinMaximum;

    Enable({Command::RequestCertificate}, When::Always);
    Enable({Command::RegisterCertificate, Command::CreateSelfSignedCertificate, Command::Delete,
            Command::ImportCertificate},
           When::LoggedIn);
    Enable({Command::CheckPrivateKey, Command::ChangeSOPin}, When::Never);
}

size_t ACOSeduToken::SlotOf(const tul::IKey& key) {
    return static_cast<size_t>(key.GetParam(tul::KeyParam::DirectoryIndex) - kFirstKey);
}

std::optional<size_t> ACOSeduToken::FindCertificateIndex(const tul::IKey& key) {
    if (!dynamic_cast<const tul::TokenKey*>(&key)) return std::nullopt;
    return Attempt([&]() -> std::optional<size_t> {
        const size_t slot = SlotOf(key);
        if (slot >= GetCardToken().GetCertificateCount() || GetCardToken().GetCertificate(slot).value.empty()) {
            return std::nullopt;
        }
        return slot;
    });
}

ContainerNode* ACOSeduToken::AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) {
    auto* container = Add<ACOSeduContainer>(*this, keyIndex);
    container->CreatePublicNodes(certificateIndex);
    return container;
}

void ACOSeduToken::AddFolderCertificate(size_t certificateIndex) {
    if (!GetCardToken().GetCertificate(certificateIndex).value.empty()) {
        Add<ACOSeduCertificate>(*this, certificateIndex, false);
    }
}

bool ACOSeduToken::ReadDataObjects() {
    return Attempt([this] {
        for (size_t area = 0; area < tul::ACOSeduProfile::kDataKinds; ++area) {
            if (!GetEduProfile().GetData(area).empty()) Add<ACOSeduData>(*this, area);
        }
        if (!dataFolder_) dataFolder_ = std::make_unique<FolderNode>(*this, TypeName::DataFolder, "Data");
    });
}

ACOSeduCertificate::ACOSeduCertificate(ACOSeduToken& token, size_t slot, bool inContainer)
    : GenericCertificate(token, slot, inContainer), slot_(slot) {
    Enable({Command::Delete}, When::LoggedIn);
}

void ACOSeduCertificate::DeleteObject() {
    tzToken& token = *GetToken();
    token.RequireCachedPin();
    tul::IToken& profile = token.GetCardToken();
    for (size_t i = 0; i < profile.GetTokenKeyCount(); ++i) {
        tul::IKey& key = profile.GetTokenKey(i);
        if (ACOSeduToken::SlotOf(key) == slot_) return profile.WriteCertificate({}, &key);
    }
}

ACOSeduContainer::ACOSeduContainer(ACOSeduToken& token, size_t keyIndex)
    : GenericContainer(token, keyIndex, true), token_(token) {
    SetLabel("Container " + std::string(tul::AsText(GetName())));
    SetMenus({{Command::Delete, "&Delete Container"}});
}

Blob ACOSeduContainer::GetName() {
    // As the card's own software names them.
    return Blob("DIGSIG" + std::to_string(keyIndex_ + 1));
}

void ACOSeduContainer::CreatePublicNodes(std::optional<size_t> certificateIndex) {
    TryToCreate<GenericPublicKey>(GetPair().publicKey, token_, keyIndex_);
    if (certificateIndex) TryToCreate<ACOSeduCertificate>(GetPair().certificate, token_, *certificateIndex, true);
}

bool ACOSeduContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    return Attempt([&] {
        tul::IKey& key = token_.GetCardToken().GetTokenKey(keyIndex_);
        token_.RequireCachedPin();
        token_.GetCardToken().WriteCertificate(certificate, &key);
        pair.certificate = std::make_unique<ACOSeduCertificate>(token_, ACOSeduToken::SlotOf(key), true);
    });
}

ACOSeduData::ACOSeduData(ACOSeduToken& token, size_t area)
    : DataNode(token, std::string(kAreaLabels[area])), token_(token), area_(area) {
    SetParam("Label", GetLabel());
    SetParam("Application", kApplication);
    SetMenus({{Command::UpdateData, "&Update Data"}, {Command::ExportDataValue, "Export Data &Value"}});
    Enable({Command::Delete}, When::Always);
}

bool ACOSeduData::SetValue(const Blob& value) {
    return DataNode::SetValue(value) || Fail("Invalid data object.");
}

void ACOSeduData::DeleteObject() {
    GetToken()->RequireCachedPin();
    token_.GetEduProfile().DeleteObj(area_);
}

}  // namespace manager
