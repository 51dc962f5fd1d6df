#include "manager/families/gdo/token.h"

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/core/private_key_info.h"

namespace manager {
namespace {

using tul::KeyParam;

}  // namespace

M4SiemensToken::M4SiemensToken(std::unique_ptr<tul::IToken> cardToken)
    : GenericToken(std::move(cardToken)), profile_(GetCardTokenAs<tul::M4SiemensProfile>()) {
    AddPinLengthParams(profile_.GetUserPinLengths(), profile_.GetSOPinLengths());
    Enable({Command::GenerateKeyPair, Command::ImportPKCS12, Command::ImportCertificate, Command::Delete,
            Command::DeleteAll, Command::ChangeContainerLabel},
           When::LoggedIn);
    Enable({Command::CreateTokenProfile}, When::Always);
    // The directory lists no secret keys.
    secretKeyFolder_.reset();
}

ContainerNode* M4SiemensToken::AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) {
    auto* container = Add<M4SiemensContainer>(*this, keyIndex);
    container->CreatePublicNodes(certificateIndex);
    return container;
}

void M4SiemensToken::AddFolderCertificate(size_t certificateIndex) {
    Add<M4SiemensCertificate>(*this, certificateIndex, false);
}

ContainerNode* M4SiemensToken::AddNewestContainer() {
    const size_t index = profile_.GetTokenKeyCount() - 1;
    const std::optional<size_t> certificate = FindCertificateIndex(profile_.GetTokenKey(index));
    if (certificate) containerCertificates_.insert(*certificate);
    ContainerNode* container = AddContainer(index, certificate);
    container->CreatePrivateKeyNodes();
    return container;
}

ContainerNode* M4SiemensToken::GenerateKeyPair(const std::string& /*algorithm*/, const std::string& /*parameter*/) {
    return Attempt([&] {
        RequireCachedPin();
        const std::unique_ptr<tul::IKey> key = profile_.NewKey(tul::KeyKind::Private);
        key->SetParam(KeyParam::Pin, cachedPin_);
        key->Generate(nullptr);
        return AddNewestContainer();
    });
}

ContainerNode* M4SiemensToken::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    return Attempt([&] {
        tul::Key key;
        key.Import(pair.privateKey);
        const Blob modulus = key.GetBlobParam(KeyParam::Modulus);
        const Blob exponent = tul::ExtractPkcs8KeyElement(pair.privateKey);
        Blob id;
        if (!pair.certificate.empty()) {
            // The card would take a certificate of another key as this one's: both are refused before any write.
            const tul::Certificate certificate("X509", pair.certificate);
            if (!IsKeyOf(key, *certificate.CreatePublicKey())) {
                throw tul::SmartcardException("wrong key or certificate.", "M4SiemensToken::ImportKeyAndCertificate");
            }
            id = Blob(tul::blob2hex(certificate.GetBlobParam(tul::CertParam::SerialNumber)));
        }
        RequireCachedPin();
        tul::RSAObject& object = profile_.ImportKeyObject(modulus, key.GetBlobParam(KeyParam::PrivateKey), exponent);
        profile_.CreateKeyAttributeObject(object, {}, id);
        const Blob number = object.GetAttribute(tul::gdo::kId);
        profile_.AddTokenKey(std::make_unique<tul::M4SiemensKey>(
            profile_, tul::key_usage::Sign | tul::key_usage::Decrypt, number.empty() ? 0 : number[0], &object));
        if (!pair.certificate.empty()) profile_.StoreCertificate(pair.certificate, Blob("user certificate"), id);
        return AddNewestContainer();
    });
}

CertificateNode* M4SiemensToken::AddCertificate(const Blob& certificate) {
    RequireCachedPin();
    profile_.StoreCertificate(certificate, {}, {});
    return Add<M4SiemensCertificate>(*this, profile_.GetCertificateCount() - 1, false);
}

bool M4SiemensToken::DeleteAllObjects() {
    return Attempt([this] {
        RequireCachedPin();
        profile_.DeleteAll();
        containerCertificates_.clear();
        DeleteObjects();
    });
}

}  // namespace manager
