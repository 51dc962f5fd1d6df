#include "manager/families/generic/shaped.h"

#include "lib/cards/token/token_key.h"

namespace manager {
namespace {

std::string_view Nth(std::span<const std::string_view> names, size_t n) {
    return n < names.size() ? names[n] : std::string_view();
}

}  // namespace

ShapedToken::ShapedToken(std::unique_ptr<tul::IToken> cardToken, const CardShape& shape)
    : GenericToken(std::move(cardToken)), shape_(shape) {
    secretKeyFolder_.reset();
    userPinLimits_.maximum = shape.userPinMaximum;
    for (const CommandRule& rule : shape.rules) Enable({rule.command}, rule.when);
    DisableRefusedCommands(shape.refusedCalls);
}

bool ShapedToken::ReadCertificates() {
    const bool read = GenericToken::ReadCertificates();
    if (!shape_.hasCertificateFolder) certificateFolder_.reset();
    return read;
}

std::optional<size_t> ShapedToken::FindCertificateIndex(const tul::IKey& key) {
    if (!dynamic_cast<const tul::TokenKey*>(&key)) return std::nullopt;
    return Attempt([&]() -> std::optional<size_t> {
        const size_t place = CertificatePlaceOf(key);
        if (place >= GetCardToken().GetCertificateCount() || GetCardToken().GetCertificate(place).value.empty()) {
            return std::nullopt;
        }
        return place;
    });
}

void ShapedToken::AddFolderCertificate(size_t certificateIndex) {
    if (!GetCardToken().GetCertificate(certificateIndex).value.empty()) {
        AddNode(MakeCertificate(certificateIndex, false));
    }
}

ContainerNode* ShapedToken::AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) {
    ShapedContainer* container = AddNode(MakeContainer(keyIndex));
    container->CreatePublicNodes(certificateIndex);
    return container;
}

std::unique_ptr<ShapedContainer> ShapedToken::MakeContainer(size_t keyIndex) {
    return std::make_unique<ShapedContainer>(*this, keyIndex);
}

std::unique_ptr<CertificateNode> ShapedToken::MakeCertificate(size_t place, bool inContainer) {
    return std::make_unique<ShapedCertificate>(*this, place, inContainer);
}

ShapedCertificate::ShapedCertificate(ShapedToken& token, size_t index, bool inContainer)
    : GenericCertificate(token, index, inContainer) {
    for (const MenuEntry& entry : token.GetShape().certificateMenu) AddPopupEntry(entry);
}

ShapedContainer::ShapedContainer(ShapedToken& token, size_t keyIndex)
    : GenericContainer(token, keyIndex, true),
      name_(Nth(token.GetShape().containerNames, std::min(keyIndex, token.GetShape().containerNames.size() - 1))) {
    SetLabel("Container " + name_);
    SetMenus(token.GetShape().containerMenu);
}

void ShapedContainer::CreatePublicNodes(std::optional<size_t> certificateIndex) {
    auto& token = static_cast<ShapedToken&>(*GetToken());
    TryToCreate<GenericPublicKey>(GetPair().publicKey, token, keyIndex_);
    if (certificateIndex) Attempt([&] { GetPair().certificate = token.MakeCertificate(*certificateIndex, true); });
}

ShapedData::ShapedData(ShapedToken& token, size_t area)
    : DataNode(token, std::string(Nth(token.GetShape().dataAreas, area))), area_(area) {
    SetParam("Label", GetLabel());
    SetParam("Application", std::string(token.GetShape().dataApplication));
    SetMenus(token.GetShape().dataMenu);
}

}  // namespace manager
