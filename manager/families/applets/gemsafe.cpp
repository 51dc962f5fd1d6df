/*
 * Answers the applet nodes' questions from the library's keys, certificate objects and container
 * records. A key's certificate is found by its bytes, while the folder is filled by comparing
 * identifiers with the keys' references. The container records become data nodes.
 */
#include "manager/families/applets/gemsafe.h"

#include "lib/core/conversions.h"

namespace manager {
namespace {

std::unique_ptr<PrivateKeyTest> TestWithHash(tul::IKey& key) {
    using namespace hash_choice;
    return std::make_unique<PrivateKeyTest>(key, PrivateKeyTest::Options{.hashes = {kSha1, kMd5, kNoHash}});
}

// The fixed PIN limits keep the base constructor from asking the card for them.
const AppletShape kShape{
    .profileName = GemSafeTzToken::kProfileName,
    .userPinLimits = PinLimits{tul::GemSafeToken::kUserPinLengths.min, tul::GemSafeToken::kUserPinLengths.max},
    .refusedCalls = tul::kGemSafeRefusedCalls,
    .privateKeyLabel = "RSA private key",
    .showsKeyType = true,
    .privateKeyTest = &TestWithHash,
};

}  // namespace

GemSafeTzToken::GemSafeTzToken(std::unique_ptr<tul::IToken> cardToken)
    : FamilyAppletToken(std::move(cardToken), kShape) {
    // Read once, at construction and outside any Attempt: the row doesn't follow later changes,
    // and an exception here means no token.
    SetParam("Free Card Memory (in Bytes)", std::to_string(Library().GetFreeSpace()));
}

Blob GemSafeTzToken::ContainerNameOf(const tul::TokenKey& key) {
    return FamilyKey(key).GetContainerName();
}

std::optional<AppletCertificateFacts> GemSafeTzToken::CertificateOf(const tul::TokenKey& key) {
    if (!FamilyKey(key).HasCertificate()) return std::nullopt;
    const Blob value = key.GetCertificate();
    // The key gives only the certificate's bytes, so the object with equal bytes is sought for its
    // identifier. If none matches, the key's reference takes that place and the certificate is
    // still shown.
    for (const auto& certificate : Library().GetCertificateObjects()) {
        if (certificate->GetValue() == value) return AppletCertificateFacts{value, certificate->GetKeyIdentifier()};
    }
    return AppletCertificateFacts{value, key.GetKeyReference()};
}

std::vector<AppletCertificateFacts> GemSafeTzToken::ReadFolderCertificates() {
    std::vector<Blob> keyIdentifiers;
    for (size_t i = 0; i < Library().GetTokenKeyCount(); ++i) {
        // Keys of another class get no container, so their references must not keep a certificate
        // out of the folder.
        if (const auto* key = dynamic_cast<const tul::GemSafeTokenKey*>(&Library().GetTokenKey(i))) {
            keyIdentifiers.push_back(key->GetKeyReference());
        }
    }
    std::vector<AppletCertificateFacts> certificates;
    for (const auto& certificate : Library().GetCertificateObjects()) {
        // With key references 01 and 02 and certificates 01 and 03, only 03 goes into the folder.
        if (std::ranges::find(keyIdentifiers, certificate->GetKeyIdentifier()) == keyIdentifiers.end()) {
            certificates.push_back({certificate->GetValue(), certificate->GetKeyIdentifier()});
        }
    }
    return certificates;
}

void GemSafeTzToken::AddDataObjects() {
    for (const tul::GemSafeContainer& record : Library().GetContainers()) Add<GemSafeTzData>(*this, record);
}

Blob GemSafeTzToken::PrivateKeyLabelOf(const tul::TokenKey& key) {
    return FamilyKey(key).GetName();
}

AppletPublicKeyFacts GemSafeTzToken::PublicKeyOf(const tul::TokenKey& key) {
    AppletPublicKeyFacts facts{.label = FamilyKey(key).GetName(), .identifier = key.GetKeyReference()};
    // The result is ignored because there is no second source: without a public key the numbers
    // stay empty.
    ReadPublicNumbers(key, facts);
    return facts;
}

GemSafeTzData::GemSafeTzData(tzToken& token, const tul::GemSafeContainer& record)
    : AppletData(token, tul::blob2string(record.name)), value_(record.keyReference) {
    SetParam("Label", GetLabel());
    SetParam("Application", tul::blob2string(record.application));
}

}  // namespace manager
