#include "manager/families/generic/token.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"

namespace manager {
namespace {

bool IsSecretKey(const tul::IKey& key) {
    return static_cast<tul::KeyKind>(key.GetParam(tul::KeyParam::Kind)) == tul::KeyKind::Secret;
}

}  // namespace

GenericToken::GenericToken(std::unique_ptr<tul::IToken> cardToken) : tzToken(std::move(cardToken)) {
    SetParam("Label", GetCardToken().GetProfileName());
    SetParam("Serial Number", tul::blob2hex(GetCardToken().GetSerialNumber()));
    AddCardholderParam();
    EnablePinAndInfoCommands();
    secretKeyFolder_ = std::make_unique<GenericSecretKeyFolder>(*this);
}

bool GenericToken::ReadContainers() {
    return Attempt([this] {
        for (size_t i = 0; i < GetCardToken().GetTokenKeyCount(); ++i) {
            const tul::IKey& key = GetCardToken().GetTokenKey(i);
            if (IsSecretKey(key)) continue;
            const std::optional<size_t> certificate = FindCertificateIndex(key);
            if (certificate) containerCertificates_.insert(*certificate);
            AddContainer(i, certificate);
        }
    });
}

ContainerNode* GenericToken::AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) {
    auto* container = Add<GenericContainer>(*this, keyIndex);
    container->CreatePublicNodes(certificateIndex);
    return container;
}

void GenericToken::AddFolderCertificate(size_t certificateIndex) {
    Add<GenericCertificate>(*this, certificateIndex, false);
}

std::optional<size_t> GenericToken::FindCertificateIndex(const tul::IKey& key) {
    const auto* tokenKey = dynamic_cast<const tul::TokenKey*>(&key);
    if (!tokenKey) return std::nullopt;
    return Attempt([&]() -> std::optional<size_t> {
        const Blob certificate = tokenKey->GetCertificate();
        for (size_t i = 0; i < GetCardToken().GetCertificateCount(); ++i) {
            if (GetCardToken().GetCertificate(i).value == certificate) return i;
        }
        return std::nullopt;
    });
}

bool GenericToken::ReadCertificates() {
    return Attempt([this] {
        for (size_t i = 0; i < GetCardToken().GetCertificateCount(); ++i) {
            if (!containerCertificates_.contains(i)) AddFolderCertificate(i);
        }
        certificateFolder_ = std::make_unique<GenericCertFolder>(*this);
    });
}

bool GenericToken::ReadSecretKeys() {
    return Attempt([this] {
        for (size_t i = 0; i < GetCardToken().GetTokenKeyCount(); ++i) {
            if (IsSecretKey(GetCardToken().GetTokenKey(i))) Add<GenericSecretKey>(*this, i);
        }
    });
}

}  // namespace manager
