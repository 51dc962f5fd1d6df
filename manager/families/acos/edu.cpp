#include "manager/families/acos/edu.h"

#include "lib/cards/token/token_key.h"
#include "lib/tokens/acos/acos_pins.h"

namespace manager {
namespace {

constexpr auto kAreaLabels = NamesOf(tul::ACOSeduProfile::kDataAreas);
constexpr auto kKeyNames = NamesOf(tul::ACOSeduProfile::kKeys);
constexpr CommandRule kRules[] = {
    {Command::RequestCertificate, When::Always},
    {Command::RegisterCertificate, When::LoggedIn},
    {Command::CreateSelfSignedCertificate, When::LoggedIn},
    {Command::Delete, When::LoggedIn},
    {Command::ImportCertificate, When::LoggedIn},
    {Command::CheckPrivateKey, When::Never},
};

const CardShape kShape{
    .profileName = ACOSeduToken::kProfileName,
    .userPinMaximum = tul::kAcosPinLengths.max,
    .hasCertificateFolder = true,
    .rules = kRules,
    .refusedCalls = tul::ACOSeduProfile::kRefusedCalls,
    .certificateMenu = {{Command::RegisterCertificate, "Register Certificate"},
                        {Command::Delete, "&Delete Certificate"}},
    .containerNames = kKeyNames,
    .containerMenu = {},
    .dataAreas = kAreaLabels,
    .dataApplication = "EDU.CARD Application",
    .dataMenu = {{Command::UpdateData, "&Update Data"}, {Command::ExportDataValue, "Export Data &Value"}},
};

}  // namespace

ACOSeduToken::ACOSeduToken(std::unique_ptr<tul::IToken> cardToken) : ShapedToken(std::move(cardToken), kShape) {
    SetParam("File system capacity", std::to_string(GetEduProfile().GetCapacity()));
    SetParam("Free Card Memory (in Bytes)", std::to_string(GetEduProfile().GetFree()));
}

size_t ACOSeduToken::SlotOf(const tul::IKey& key) {
    return static_cast<size_t>(key.GetParam(tul::KeyParam::DirectoryIndex) - tul::ACOSeduKey::kFirstSlot);
}

std::unique_ptr<ShapedContainer> ACOSeduToken::MakeContainer(size_t keyIndex) {
    return std::make_unique<ACOSeduContainer>(*this, keyIndex);
}

std::unique_ptr<CertificateNode> ACOSeduToken::MakeCertificate(size_t slot, bool inContainer) {
    return std::make_unique<ACOSeduCertificate>(*this, slot, inContainer);
}

bool ACOSeduToken::ReadDataObjects() {
    return Attempt([this] {
        for (size_t area = 0; area < tul::ACOSeduProfile::kDataKinds; ++area) {
            if (!GetEduProfile().GetDataObject(area).empty()) Add<ACOSeduData>(*this, area);
        }
        if (!dataFolder_) dataFolder_ = std::make_unique<FolderNode>(*this, TypeName::DataFolder, "Data");
    });
}

ACOSeduCertificate::ACOSeduCertificate(ACOSeduToken& token, size_t slot, bool inContainer)
    : ShapedCertificate(token, slot, inContainer), slot_(slot) {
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

bool ACOSeduContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    return Attempt([&] {
        tul::IKey& key = token_.GetCardToken().GetTokenKey(keyIndex_);
        token_.RequireCachedPin();
        token_.GetCardToken().WriteCertificate(certificate, &key);
        pair.certificate = token_.MakeCertificate(ACOSeduToken::SlotOf(key), true);
    });
}

ACOSeduData::ACOSeduData(ACOSeduToken& token, size_t area) : ShapedData(token, area), token_(token) {
    Enable({Command::UpdateData, Command::Delete}, When::Always);
}

bool ACOSeduData::SetValue(const Blob& value) {
    return DataNode::SetValue(value) || Fail("Invalid data object.");
}

void ACOSeduData::DeleteObject() {
    GetToken()->RequireCachedPin();
    token_.GetEduProfile().DeleteObj(area_);
}

}  // namespace manager
