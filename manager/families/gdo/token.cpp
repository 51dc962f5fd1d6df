#include "manager/families/gdo/token.h"

#include <algorithm>

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "manager/certificates/certificate.h"
#include "manager/families/generic/nodes.h"

namespace manager {
namespace {

namespace gdo = tul::gdo;
using tul::KeyParam;

constexpr auto kNotSupportedAlgorithm = "Not supported algorithm";

/// The objects in use of one sequence of the directory, in its order; none if it has no such sequence.
template <class Visit>
void ForEachInUse(const tul::M4SiemensProfile& profile, uint8_t type, Visit visit) {
    const tul::GDOObjectSequence* sequence = profile.FindSequence(type);
    for (size_t i = 0; sequence && i < sequence->GetCount(); ++i) {
        tul::GDOBaseObject& object = sequence->GetGDOObject(i);
        if (object.IsInUse()) visit(object);
    }
}

bool IsRsa(const tul::IKey& key) {
    const char* name = tul::KeyReg::GetName(key.GetCreatePointer());
    return name && std::string_view(name) == "RSA";
}

}  // namespace

M4SiemensToken::M4SiemensToken(std::unique_ptr<tul::IToken> cardToken)
    : tzToken(std::move(cardToken)), profile_(GetCardTokenAs<tul::M4SiemensProfile>()) {
    SetParam("Label", profile_.GetProfileName());
    SetParam("Serial Number", tul::blob2hex(profile_.GetSerialNumber()));
    AddPinLengthParams(profile_.GetUserPinLengths(), profile_.GetSOPinLengths());
    AddCardholderParam();
    EnablePinAndInfoCommands();
    Enable({Command::GenerateKeyPair, Command::ImportPKCS12, Command::ImportCertificate, Command::DeleteAll},
           When::LoggedIn);
    Enable({Command::CreateTokenProfile}, When::Always);
}

bool M4SiemensToken::ReadContainers() {
    return Attempt([this] {
        ForEachInUse(profile_, gdo::kRsaKeys, [this](tul::GDOBaseObject& object) {
            auto* key = dynamic_cast<tul::RSAObject*>(&object);
            if (!key || object.GetAttributeHex(gdo::kLabelType).empty()) return;
            Add<M4SiemensContainer>(*this, *key);
            containerIds_.push_back(object.GetAttributeHex(gdo::kIdType));
        });
    });
}

bool M4SiemensToken::ReadCertificates() {
    return Attempt([this] {
        ForEachInUse(profile_, gdo::kCertificates, [this](tul::GDOBaseObject& object) {
            if (std::ranges::find(containerIds_, object.GetAttributeHex(gdo::kIdType)) == containerIds_.end()) {
                Add<M4SiemensCertificate>(*this, object, false);
            }
        });
        if (!certificateFolder_) certificateFolder_ = std::make_unique<GenericCertFolder>(*this);
    });
}

std::vector<M4SiemensContainer*> M4SiemensToken::ContainersOf(const Blob& id) {
    std::vector<M4SiemensContainer*> found;
    for (const auto& container : GetContainers()) {
        auto* ofId = dynamic_cast<M4SiemensContainer*>(container.get());
        if (ofId && ofId->GetName() == id) found.push_back(ofId);
    }
    return found;
}

ContainerNode* M4SiemensToken::AddFilledContainer(tul::RSAObject& object) {
    auto* container = Add<M4SiemensContainer>(*this, object, M4SiemensContainer::Source::JustWritten);
    container->CreatePrivateKeyNodes();
    return container;
}

ContainerNode* M4SiemensToken::GenerateKeyPair(const std::string& algorithm, const std::string& /*parameter*/) {
    if (algorithm != "RSA") {
        Fail("Unknown algorithmus!");
        return nullptr;
    }
    return Attempt([&] {
        const std::unique_ptr<tul::IKey> key = profile_.NewKey(tul::KeyKind::Private);
        RequireCachedPin();
        key->SetParam(KeyParam::Pin, cachedPin_);
        key->Generate(nullptr);
        return AddFilledContainer(*dynamic_cast<tul::M4SiemensKey&>(*key).GetObject());
    });
}

ContainerNode* M4SiemensToken::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    return Attempt([&]() -> ContainerNode* {
        const tul::Certificate certificate("X509", pair.certificate);
        const Blob id(tul::blob2hex(certificate.GetBlobParam(tul::CertParam::SerialNumber)));
        const std::unique_ptr<tul::IKey> publicKey = certificate.CreatePublicKey();
        if (!IsRsa(*publicKey)) {
            Fail(kNotSupportedAlgorithm);
            return nullptr;
        }
        const int32_t bits = (publicKey->GetParam(KeyParam::ModulusSize) + 7) / 8 * 8;
        if (bits > static_cast<int32_t>(tul::M4SiemensProfile::kKeyBits)) {
            Fail("Key's size outside the range");
            return nullptr;
        }
        tul::Key key;
        key.Import(pair.privateKey);
        // The card takes the certificate's numbers with the key's private exponent: a key of another certificate
        // would be written broken, so it is refused before any write.
        if (!IsKeyOf(key, *publicKey)) {
            throw tul::SmartcardException("wrong key or certificate.", "M4SiemensToken::ImportKeyAndCertificate");
        }

        // An import that failed before the certificate leaves the key listed under its ID: the import run again
        // finishes it, where a second copy of the key would show the one certificate twice.
        const Blob modulus = publicKey->GetBlobParam(KeyParam::Modulus);
        const auto storeCertificate = [&] {
            RequireCachedPin();
            profile_.StoreCertificate(pair.certificate, Blob(Translate("user certificate")), id);
        };
        for (M4SiemensContainer* left : ContainersOf(id)) {
            if (!left->AwaitsCertificate(id, modulus)) continue;
            storeCertificate();
            left->ShowCertificate();
            return left;
        }

        RequireCachedPin();
        // The key is listed with its ID in the one write, so that a card that fails it keeps no key under another.
        tul::RSAObject& object = profile_.ImportKeyObject(modulus, key.GetBlobParam(KeyParam::PrivateKey),
                                                          publicKey->GetBlobParam(KeyParam::PublicKey), {}, id);
        const Blob number = object.GetAttribute(gdo::kId);
        const Blob usage = object.GetAttribute(gdo::kUsage);
        profile_.AddTokenKey(std::make_unique<tul::M4SiemensKey>(
            profile_, usage.empty() ? 0 : usage[0] & (tul::key_usage::Sign | tul::key_usage::Decrypt),
            number.empty() ? 0 : number[0], &object));
        storeCertificate();
        // A key of the same ID that a failed import left without its certificate shows it now, as it will when the
        // card is read anew. No other container has a new certificate to show.
        for (M4SiemensContainer* sameId : ContainersOf(id)) sameId->ShowCertificate();
        return AddFilledContainer(object);
    });
}

CertificateNode* M4SiemensToken::AddCertificate(const Blob& certificate) {
    const zrCert wrapped(certificate);
    if (!IsRsa(*wrapped.CreatePublicKey())) {
        Fail(kNotSupportedAlgorithm);
        return nullptr;
    }
    RequireCachedPin();
    tul::GDOBaseObject& object = profile_.StoreCertificate(wrapped.Export(), Blob(wrapped.GetSubjectText()),
                                                           Blob(wrapped.GetSerialNumberText(16)));
    return Add<M4SiemensCertificate>(*this, object, false);
}

bool M4SiemensToken::DeleteAllObjects() {
    const bool deleted = Attempt([this] {
        RequireCachedPin();
        profile_.DeleteAll();
    });
    containerIds_.clear();
    DeleteObjects();
    return deleted;
}

}  // namespace manager
