#include "lib/tokens/aet/starcos30_aet_token_key.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/starcos30_aet_token.h"

namespace tul {
namespace {

/// The algorithm of the signing key's MSE SET; the deciphering key's is that of the key files.
constexpr uint8_t kSignatureAlgorithm[] = {0x23, 0x13};
/// The bit of a local key, beside the byte that names the key.
constexpr uint8_t kLocalKey = 0x80;

}  // namespace

std::unique_ptr<IKey> P15StarCOS30TokenKey::Clone() const {
    return tulnew<P15StarCOS30TokenKey>(*this);
}

PKCS15StarCOS30AETToken& P15StarCOS30TokenKey::GetAETToken() const {
    return static_cast<PKCS15StarCOS30AETToken&>(token_);
}

Blob P15StarCOS30TokenKey::GetCertificate() const {
    return aet::CertificateOf(GetAETToken(), GetKeyID());
}

void P15StarCOS30TokenKey::ManageSecurityEnvironment(int32_t usage) {
    const Blob key{static_cast<uint8_t>(PKCS15StarCOS30AETToken::KeyByteOf(GetReferenceByte()) | kLocalKey)};
    const Blob command =
        usage == key_usage::Sign
            ? starcos30::SetEnvironmentCommand(iso7816::kSetAuthenticationKey, key, kSignatureAlgorithm)
            : starcos30::SetEnvironmentCommand(iso7816::kSetCipherKey, key, starcos30::kDecipherAlgorithm);
    Require(token_.GetCardAccess().SendAPDU(command), "MSE failure", "StarCOS30::ManageSecurityEnvironment");
}

Blob P15StarCOS30TokenKey::SignData(IEMSAAlg& encoder) {
    return Perform(key_usage::Sign, [&] { return GetAETToken().ComputeDigitalSignature(*encoder.Clone()); });
}

Blob P15StarCOS30TokenKey::SignData(const Blob& digestInfo) {
    return Perform(key_usage::Sign, [&] { return GetAETToken().ComputeDigitalSignature(digestInfo); });
}

Blob P15StarCOS30TokenKey::DecryptData(const Blob& cryptogram) {
    return Perform(key_usage::Decrypt, [&] { return GetAETToken().Decipher(cryptogram); });
}

std::unique_ptr<IKey> P15StarCOS30TokenKey::ReadPublicKey() const {
    const Blob content = GetAETToken().ReadPublicKeyFile(GetReferenceByte());
    return content.empty() ? nullptr : DecodePublicKey(starcos30::ParsePublicKeyFile(content));
}

bool P15StarCOS30TokenKey::IsOfFamily(const PKCS15Token& token) const {
    return dynamic_cast<const PKCS15StarCOS30AETToken*>(&token) != nullptr;
}

}  // namespace tul
